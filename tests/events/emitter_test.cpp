/*
 * Drives an EventEmitter against a simulated shell that records each delivery as window, event
 * name and JSON text. Untyped emission takes the event name from the caller and works without a
 * registry; typed emission looks the name up by payload type in the registry held by the managed
 * services. Bad names and refused deliveries come back as errors, while a missing registry or an
 * unregistered payload type ends the process.
 */
#include "events/emitter.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "editor_insertion/request_event.hpp"
#include "events/payloads.hpp"
#include "events/registry.hpp"
#include "platform/sim/recording_window_events.hpp"

namespace corvane::events {
namespace {

using platform::sim::DeliveredEvent;

// Members are initialised in the order declared, so shell and services must stay above events,
// which is built from them.
struct Emitting : ::testing::Test {
  platform::sim::RecordingWindowEvents shell;
  app_context::ManagedServices services;
  EventEmitter events{shell, services};

  // Runs after events is constructed, so the emitter has to see services added later. Tests of
  // untyped emission leave it out.
  void mount() { services.manage(std::make_shared<EventRegistry>(app_event_registry())); }
};

// The legal rows between them use all four marks: colon, slash, hyphen and underscore. Letters are
// not limited to ASCII, but a lone 0xFF byte is not valid UTF-8 and is refused.
TEST(EventNames, OnlyLettersDigitsAndTheFourMarks) {
  struct Case {
    std::string_view name;
    bool legal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"dictation://state", true},
           {"shortcut://function-recording-mode", true},
           {"notetaker://action_error", true},
           {"área://ünï", true},
           {"dictation state", false},
           {"dictation://state?", false},
           {"a.b", false},
           {"\xff", false},
       }) {
    EXPECT_EQ(is_legal_event_name(c.name), c.legal) << c.name;
  }
}

TEST_F(Emitting, ToAllReachesEveryWindowAndToOneOnlyThatWindow) {
  ASSERT_TRUE(events.emit("history://changed", nullptr).has_value());
  ASSERT_TRUE(events.emit_to("scratchpad", "scratchpad://close-request", true).has_value());
  // The comparison covers order too: a broadcast visits hub, notetaker, scratchpad, then bar.
  EXPECT_EQ(shell.delivered(), (std::vector<DeliveredEvent>{
                                   {"hub", "history://changed", "null"},
                                   {"notetaker", "history://changed", "null"},
                                   {"scratchpad", "history://changed", "null"},
                                   {"bar", "history://changed", "null"},
                                   {"scratchpad", "scratchpad://close-request", "true"},
                               }));
}

TEST_F(Emitting, AnIllegalNameDeliversNothing) {
  auto sent = events.emit("dictation state", nullptr);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), EmitError::illegal_event_name);
  EXPECT_TRUE(shell.delivered().empty());
}

TEST_F(Emitting, OutsideBytesArriveAsValidUtf8) {
  // A device name with a stray byte, as a sound server might report it.
  ASSERT_TRUE(events.emit("audio://event", std::string("Mic \xC3(")).has_value());
  ASSERT_EQ(shell.delivered().size(), 4u);
  // 0xC3 opens a two-byte sequence, but "(" cannot continue it. Only the stray byte becomes U+FFFD
  // (EF BF BD), and the "(" after it survives.
  EXPECT_EQ(shell.delivered()[0].payload, "\"Mic \xEF\xBF\xBD(\"");
}

TEST_F(Emitting, RefusedDeliveriesAreReported) {
  // The name is legal here, but the shell has no window called "settings", so the error is
  // not_delivered.
  auto missing = events.emit_to("settings", "history://changed", nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), EmitError::not_delivered);
  shell.stop_deliveries();
  EXPECT_FALSE(events.emit("history://changed", nullptr).has_value());
  EXPECT_TRUE(shell.delivered().empty());
}

TEST_F(Emitting, TypedEmissionFindsTheNameInTheMountedRegistry) {
  mount();
  emit_history_changed(events);
  auto request = editor_insertion::LocalDictationRequest::insert("r-1", "t-1", "hello");
  EXPECT_TRUE(editor_insertion::emit_request_event(events, "notetaker", request));
  EXPECT_FALSE(editor_insertion::emit_request_event(events, "settings", request));
  const auto delivered = shell.delivered();
  // Four deliveries from the broadcast, indexes 0 to 3, plus one to notetaker at index 4; the
  // refused one to "settings" adds nothing.
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered[0], (DeliveredEvent{"hub", "history://changed", "null"}));
  EXPECT_EQ(
      delivered[4],
      (DeliveredEvent{"notetaker", "editor-dictation://request",
                      R"({"kind":"insert","request_id":"r-1","target_id":"t-1","text":"hello"})"}));
}

TEST(EmittingDeathTest, TypedEmissionWithoutARegistryIsFatal) {
  platform::sim::RecordingWindowEvents shell;
  app_context::ManagedServices services;
  EventEmitter events{shell, services};
  EXPECT_DEATH(emit_history_changed(events), "the event registry is not mounted");
}

// Has a payload type name and a JSON form, as a real event does, so the missing registration is
// what stops its emission.
struct Unlisted {
  static constexpr std::string_view kPayloadType = "UnlistedEvent";
};
void write_value(json::Writer& w, const Unlisted&) { w.null(); }

TEST(EmittingDeathTest, TypedEmissionOfAnUnregisteredPayloadIsFatal) {
  platform::sim::RecordingWindowEvents shell;
  app_context::ManagedServices services;
  // A registry is mounted but lacks this type, which keeps this case apart from the unmounted one
  // above.
  EventRegistry only_history;
  ASSERT_TRUE(only_history.add({"history://changed", "HistoryChangedEvent"}).has_value());
  services.manage(std::make_shared<EventRegistry>(only_history));
  EventEmitter events{shell, services};
  EXPECT_DEATH((void)events.emit_typed(Unlisted{}), "UnlistedEvent");
}

}  // namespace
}  // namespace corvane::events
