/*
 * Checks the table that links event names to payload types. It covers the application's full list
 * and its order, the lookup from payload type to event name, and the refusal of a repeated name,
 * which add() reports as an error and register_events_or_die() turns into the end of the process.
 */
#include "events/registry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::events {
namespace {

TEST(EventRegistry, HoldsTheThirteenEventsInRegistrationOrder) {
  // Written out by hand instead of taken from kAppEvents, so adding, renaming or moving an event
  // there must be repeated here.
  const std::vector<EventDescription> expected = {
      {"editor-dictation://request", "LocalDictationRequestEvent"},
      {"dictation://state", "DictationStateEvent"},
      {"history://changed", "HistoryChangedEvent"},
      {"audio://event", "AudioEvent"},
      {"shortcut://action", "ShortcutActionEvent"},
      {"shortcut://capture", "ShortcutCaptureEvent"},
      {"shortcut://function-recording-mode", "FunctionRecordingModeEvent"},
      {"navigation://intent", "HubIntentEvent"},
      {"scratchpad://close-request", "ScratchpadCloseRequest"},
      {"notetaker://close-request", "NotetakerCloseRequest"},
      {"notetaker://state", "NotetakerStateEvent"},
      {"notetaker://changed", "NotetakerChangedEvent"},
      {"notetaker://action-error", "NotetakerActionErrorEvent"},
  };
  EXPECT_EQ(app_event_registry().events(), expected);
}

TEST(EventRegistry, FindsTheEventOfAPayloadType) {
  const EventRegistry registry = app_event_registry();
  EXPECT_EQ(registry.event_for_payload("HistoryChangedEvent"), "history://changed");
  EXPECT_EQ(registry.event_for_payload("LocalDictationRequestEvent"), "editor-dictation://request");
  // An unknown payload type gives no value; it is not an error in itself.
  EXPECT_EQ(registry.event_for_payload("DictationSnapshot"), std::nullopt);
}

TEST(EventRegistry, ASecondEventOfTheSameNameIsRefusedAndChangesNothing) {
  EventRegistry registry;
  ASSERT_TRUE(registry.add({"dictation://state", "DictationStateEvent"}).has_value());
  // The payload type differs on purpose: the name alone decides the refusal, and the lookup below
  // shows that the rejected type left no trace.
  auto again = registry.add({"dictation://state", "SomethingElse"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Another event with name dictation://state is already registered!");
  EXPECT_EQ(registry.events().size(), 1u);
  EXPECT_EQ(registry.event_for_payload("SomethingElse"), std::nullopt);
}

TEST(EventRegistryDeathTest, ADuplicateInTheStartListStopsTheProgramNamingIt) {
  std::vector<EventDescription> events(kAppEvents.begin(), kAppEvents.end());
  // This name is already second in kAppEvents, so the copy fails on its last entry.
  events.push_back({"dictation://state", "DictationStateEvent"});
  EXPECT_DEATH(
      {
        EventRegistry registry;
        register_events_or_die(registry, events);
      },
      "Another event with name dictation://state is already registered!");
}

}  // namespace
}  // namespace corvane::events
