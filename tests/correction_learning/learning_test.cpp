// Learning from the user's edits: which edits teach a term, and the observer's start and report
// feeding the learning, with a recording vocabulary in place of the dictionary.
#include "correction_learning/learning.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/fake_insertion_host.hpp"
#include "../support/sim_world.hpp"
#include "correction_learning/observer.hpp"
#include "editor_insertion/router.hpp"
#include "platform/utf16.hpp"

namespace corvane::correction_learning {
namespace {

using namespace std::chrono_literals;

struct RecordingVocabulary final : LearnedVocabulary {
  void record_learned_term(std::string_view term, std::string_view locale) override {
    recorded.emplace_back(std::string(term), std::string(locale));
  }
  std::vector<std::pair<std::string, std::string>> recorded;
};

class Learning : public ::testing::Test {
 protected:
  void SetUp() override {
    world.spell_checker.add_language(
        "en", {"send", "it", "to", "acme", "Acme", "today", "meet", "at", "noon", "the", "big",
               "red", "dog", "cat", "call", "corp", "a", "b", "c"});
  }
  testing::SimWorld world;
};

TEST_F(Learning, WhichEditsTeachATerm) {
  struct Case {
    std::string inserted;
    std::string edited;
    std::string locale;
    std::optional<std::string> learned;
  };
  const Case cases[] = {
      // A single corrected term: all capitals is distinctive.
      {"send it to acme today", "send it to ACME today", "en", "ACME"},
      // A known spelling with one capital is not distinctive ...
      {"send it to acme today", "send it to Acme today", "en", std::nullopt},
      // ... an unknown one is.
      {"send it to acne today", "send it to Zarqo today", "en", "Zarqo"},
      {"call the iphone", "call the iPhone", "en", "iPhone"},
      {"meet at noon", "meet at 12pm", "en", "12pm"},
      // Punctuation or spacing only.
      {"send it to acme today", "send it to acme, today", "en", std::nullopt},
      {"send it to acme today", "send it to acme today.", "en", std::nullopt},
      // Three words may change, four may not.
      {"the big red dog", "the BIG RED DOGS", "en", "BIG RED DOGS"},
      {"the big red dog sat", "THE BIG RED DOGS sat", "en", std::nullopt},
      // Words deleted only.
      {"send it to acme today", "send it today", "en", std::nullopt},
      // A reordering, or a word added around a kept one.
      {"a b c", "b a c", "en", std::nullopt},
      {"call acme now", "call acme CORP now", "en", std::nullopt},
      // Surrounding punctuation is trimmed off the term.
      {"send it to acme today", "send it to (ACME) today", "en", "ACME"},
      {"send it to acme today", "send it to !!! today", "en", std::nullopt},
      // No detected language: learned under "und" when its shape is distinctive.
      {"send it to acme today", "send it to ACME today", "und", "ACME"},
      {"send it to acme today", "send it to ACME today", "  ", std::nullopt},
      {"send it to acme today", "send it to ACME\x01 today", "en", std::nullopt},
      {"send it to acme today", "send it to ACME today", "e\x7fn", std::nullopt},
      {"send it to x today", "send it to " + std::string(61, 'Q') + " today", "en", std::nullopt},
      {"send it to x today", "send it to " + std::string(60, 'Q') + " today", "en",
       std::string(60, 'Q')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inserted + " -> " + c.edited + " / " + c.locale);
    RecordingVocabulary vocabulary;
    learn_from_edits(vocabulary, c.inserted, c.edited, c.locale);
    if (c.learned) {
      ASSERT_EQ(vocabulary.recorded.size(), 1u);
      EXPECT_EQ(vocabulary.recorded[0],
                (std::pair<std::string, std::string>{*c.learned, c.locale}));
    } else {
      EXPECT_TRUE(vocabulary.recorded.empty());
    }
  }
}

TEST(LearningText, TrimAndSkeleton) {
  EXPECT_EQ(trim_to_alphanumeric("(ACME)!"), "ACME");
  EXPECT_EQ(trim_to_alphanumeric("«Ærø»"), "Ærø");
  EXPECT_EQ(trim_to_alphanumeric("co-op."), "co-op");
  EXPECT_EQ(trim_to_alphanumeric("!?"), std::nullopt);
  EXPECT_EQ(alphanumeric_skeleton("co-op, 2²"), "coop2²");
  EXPECT_EQ(alphanumeric_skeleton("Acme"), "Acme");
}

class ObserverLearning : public Learning {
 protected:
  static constexpr std::int32_t kPid = 55;
  void SetUp() override {
    Learning::SetUp();
    world.desktop.add_application(kPid, "Mail", "org.example.mail");
    world.desktop.set_frontmost(kPid);
    field = world.desktop.add_field(kPid, u"Dear Bob, ", {10, 0});
  }
  std::unique_ptr<ObserverContext> context() { return learning_context(vocabulary); }

  testing::FakeInsertionHost host{world.clock};
  editor_insertion::InsertionContext insertion{host, host.editor_replies()};
  std::shared_ptr<RecordingVocabulary> vocabulary = std::make_shared<RecordingVocabulary>();
  platform::sim::SimDesktop::FieldId field = 0;
};

TEST_F(ObserverLearning, InsertedTextCorrectedByTheUserIsLearned) {
  ASSERT_TRUE(editor_insertion::capture_targets(insertion).has_value());
  auto outcome = editor_insertion::insert_dictated_text(insertion, "send it to acme", std::nullopt);
  ASSERT_EQ(outcome->status, editor_insertion::InsertionStatus::inserted);
  start_observer(insertion, "send it to acme", "en", context());
  EXPECT_FALSE(insertion.observer_slot.live());
  EXPECT_TRUE(insertion.running_observer_slot.live());

  // The caret still ends the fixed word: the report comes once the field has been still for the
  // longer wait that ends a word.
  world.desktop.user_edits(field, u"Dear Bob, send it to ACME", 25);
  world.advance(3s);
  EXPECT_EQ(vocabulary->recorded,
            (std::vector<std::pair<std::string, std::string>>{{"ACME", "en"}}));
  // The observer released its context: the learning holds the only reference again.
  EXPECT_EQ(vocabulary.use_count(), 1);
}

// A dictation after a word goes in with a separating space; the observer must cut the user's
// edit from where that space went in, by paste and by direct write alike. Before, a "." typed
// after "tomorrow" taught "tomorro", and a fix of "Acme" to "ACME" taught "ACM".
TEST_F(ObserverLearning, EditAfterASeparatedInsertionIsCutWhole) {
  struct Case {
    const char* name;
    bool direct_write;
    std::string dictated;
    std::u16string edited;
    std::vector<std::pair<std::string, std::string>> learned;
  };
  const Case cases[] = {
      {"paste, a full stop typed after", false, "tomorrow", u"Please call tomorrow.", {}},
      {"direct write, a full stop typed after", true, "tomorrow", u"Please call tomorrow.", {}},
      {"paste, the word fixed", false, "Acme", u"Please call ACME", {{"ACME", "en"}}},
      {"direct write, the word fixed", true, "Acme", u"Please call ACME", {{"ACME", "en"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vocabulary->recorded.clear();
    field = world.desktop.add_field(kPid, u"Please call", {11, 0});
    // A failed clipboard write leaves the direct write as the way in.
    if (c.direct_write) world.desktop.fail_clipboard_writes(1);
    ASSERT_TRUE(editor_insertion::capture_targets(insertion).has_value());
    auto outcome = editor_insertion::insert_dictated_text(insertion, c.dictated, std::nullopt);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->status, editor_insertion::InsertionStatus::inserted);
    ASSERT_EQ(outcome->method, c.direct_write ? editor_insertion::InsertionMethod::accessibility
                                              : editor_insertion::InsertionMethod::clipboard_paste);
    ASSERT_EQ(world.desktop.field_text(field),
              u"Please call " + platform::utf16_from_utf8(c.dictated).value());
    start_observer(insertion, c.dictated, "en", context());
    ASSERT_TRUE(insertion.running_observer_slot.live());

    world.desktop.user_edits(field, c.edited, static_cast<std::int64_t>(c.edited.size()));
    world.advance(3s);
    EXPECT_EQ(vocabulary->recorded, c.learned);
    insertion.cancel_observers();
  }
}

TEST_F(ObserverLearning, NothingStartsWithoutACapturedTarget) {
  // Own editor window: no observer at all.
  host.set_focus("scratchpad", editor_insertion::WindowFocus::focused);
  host.set_page(
      [this](const std::string& label, const editor_insertion::LocalDictationRequest& request) {
        return editor_insertion::reply_editor_dictation(label, *host.editor_replies(),
                                                        request.request_id, true)
            .has_value();
      });
  ASSERT_TRUE(editor_insertion::capture_targets(insertion).has_value());
  start_observer(insertion, "send it to acme", "en", context());
  EXPECT_FALSE(insertion.running_observer_slot.live());
  EXPECT_EQ(vocabulary.use_count(), 1);

  // No captured observer (nothing was captured).
  editor_insertion::InsertionContext fresh(host, host.editor_replies());
  start_observer(fresh, "send it to acme", "en", context());
  EXPECT_FALSE(fresh.running_observer_slot.live());
  EXPECT_EQ(vocabulary.use_count(), 1);
}

TEST_F(ObserverLearning, FailedStartReleasesTheContextAndCancelsTheHandle) {
  host.set_focus("scratchpad", editor_insertion::WindowFocus::absent);
  ASSERT_TRUE(editor_insertion::capture_targets(insertion).has_value());
  ASSERT_TRUE(insertion.observer_slot.live());
  world.desktop.add_field(kPid, u"", {0, 0});  // the focus moved on
  start_observer(insertion, "send it to acme", "en", context());
  EXPECT_FALSE(insertion.observer_slot.live());
  EXPECT_FALSE(insertion.running_observer_slot.live());
  EXPECT_EQ(vocabulary.use_count(), 1);

  // A text with a NUL never reaches the native start.
  ASSERT_TRUE(editor_insertion::capture_targets(insertion).has_value());
  start_observer(insertion, std::string("a\0b", 3), "en", context());
  EXPECT_FALSE(insertion.running_observer_slot.live());
  EXPECT_EQ(vocabulary.use_count(), 1);
}

TEST(ObserverCallbacks, IgnoreNullArguments) {
  auto vocabulary = std::make_shared<RecordingVocabulary>();
  auto context = learning_context(vocabulary);
  on_observer_edit(nullptr, "b", "en", context.get());
  on_observer_edit("a", nullptr, "en", context.get());
  on_observer_edit("a", "b", nullptr, context.get());
  on_observer_edit("a", "b", "en", nullptr);
  EXPECT_TRUE(vocabulary->recorded.empty());
  release_observer_context(nullptr);
  release_observer_context(context.release());
  EXPECT_EQ(vocabulary.use_count(), 1);
}

}  // namespace
}  // namespace corvane::correction_learning
