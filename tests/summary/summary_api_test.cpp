// The meeting summary through its C functions, over a scripted language model.

#include "zarqo/notetaker_summary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "../support/eventually.hpp"
#include "../support/gate.hpp"
#include "../support/installed_platform.hpp"
#include "base/mutex.hpp"
#include "platform/language_model.hpp"
#include "platform/sim/sim_language_model.hpp"
#include "summary/passage_selection.hpp"
#include "summary/summary_generation.hpp"

namespace corvane::summary {
namespace {

using platform::GeneratedContent;
using platform::LanguageModelAvailability;
using platform::LanguageModelError;
using platform::LanguageModelRequest;

// Only the address matters. It is neither null nor anything the library could return, so a test
// can tell an out that was never written from one that was set to NULL.
char kUntouched = 'u';

// An empty summary and no summary stay apart here: the first is a text of length zero, the second
// nullopt.
struct Outcome {
  std::int32_t status;
  std::optional<std::string> text;  // what *out held afterwards, when not null
};

// Runs one call through the C interface and takes care of the memory: the text is copied and then
// released, so callers never hold a pointer from the library. The marker address is left out of
// the release, as it is a static variable and not an allocation.
Outcome generate(const char* transcript, const char* language) {
  char* out = &kUntouched;
  const std::int32_t status = zarqo_notetaker_summary_generate(transcript, language, &out);
  EXPECT_NE(out, &kUntouched) << "out was not set";
  Outcome outcome{status, std::nullopt};
  if (out != nullptr && out != &kUntouched) {
    outcome.text = std::string(out);
    zarqo_notetaker_summary_free(out);
  }
  return outcome;
}

// Five sentences to vote on: one in the first line, three in the second and one in the last. The
// "Capture gap:" line has no text of its own and gets no vote.
const char kWorkedExample[] =
    "Microphone: Hello everyone.\n"
    "System audio: We agreed to use the larger display at the demo. Someone should investigate "
    "performance. No owner was chosen.\n"
    "Capture gap:\n"
    "Microphone: I will draft the agenda.\n";

const char kWorkedSummary[] =
    "## Meeting highlights\n\n"
    "- System audio: We agreed to use the larger display at the demo. Someone should investigate "
    "performance. No owner was chosen.\n"
    "- Microphone: I will draft the agenda.";

// Fills in both properties, since an answer without reasoning does not decode even when its
// disposition is valid.
GeneratedContent vote(const char* disposition) {
  return {{"reasoning", "Scripted."}, {"disposition", disposition}};
}

// Puts a simulated model into the platform for the length of one test. GoogleTest builds a new
// fixture object for each test, so the script, the availability and the list of requests start
// afresh each time. TearDown takes the model out again, so that it is not left behind for whatever
// runs next.
class SummaryApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::testing::use_facility(&platform::Platform::language_model, model_);
  }
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::language_model, nullptr);
  }

  // Answers the dispositions in order, RETAIN once they run out.
  void script_votes(std::vector<const char*> dispositions) {
    // The counter and its mutex are held through shared pointers because the reply outlives this
    // function and may be copied; all copies then count together. With two dispositions scripted,
    // the third request reads n = 2 and gets RETAIN.
    auto next = std::make_shared<std::size_t>(0);
    auto mutex = std::make_shared<Mutex>();
    model_->set_reply([dispositions, next, mutex](
                          const LanguageModelRequest&,
                          std::stop_token) -> expected<GeneratedContent, LanguageModelError> {
      MutexLock lock(*mutex);
      const std::size_t n = (*next)++;
      return vote(n < dispositions.size() ? dispositions[n] : "RETAIN");
    });
  }

  std::shared_ptr<platform::SimLanguageModel> model_ =
      std::make_shared<platform::SimLanguageModel>();
};

TEST_F(SummaryApiTest, WorkedExampleWithScriptedVotes) {
  // Votes and summary do not match one to one. The greeting is voted RETAIN but does not appear,
  // and "No owner was chosen." is voted OMIT but stays with the two retained sentences before it.
  script_votes({"RETAIN", "RETAIN", "RETAIN", "OMIT", "RETAIN"});
  const Outcome outcome = generate(kWorkedExample, "en-US");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, kWorkedSummary);
  const auto requests = model_->requests();
  ASSERT_EQ(requests.size(), 5u);
  // The second request has the second sentence as its focus. Its context holds the line before and
  // the whole of its own line, but nothing from the capture gap onwards.
  EXPECT_EQ(requests[1].prompt,
            "CONTEXT:\n<source>\nMicrophone: Hello everyone.\nSystem audio: We agreed to use the "
            "larger display at the demo. Someone should investigate performance. No owner was "
            "chosen.\n</source>\nFOCUS sentence:\n<focus>\nSystem audio: We agreed to use the "
            "larger display at the demo.\n</focus>");
  EXPECT_EQ(requests[1].instructions, passage_instructions());
}

TEST_F(SummaryApiTest, WithoutAModelTheRulesSummarise) {
  model_->set_availability(LanguageModelAvailability::absent);
  EXPECT_EQ(zarqo_notetaker_summary_availability(), 0);
  const Outcome outcome = generate(kWorkedExample, "en-US");
  EXPECT_EQ(outcome.status, 0);
  // The rules reach the same text as the scripted votes, so a caller sees no difference in form
  // between the two sources.
  EXPECT_EQ(outcome.text, kWorkedSummary);
  EXPECT_TRUE(model_->requests().empty());
}

TEST_F(SummaryApiTest, ArgumentsAreCheckedBeforeTheModelIsAsked) {
  // With this script the model would answer any request, so the refusals below can only come from
  // the checks on the arguments.
  script_votes({});
  EXPECT_EQ(zarqo_notetaker_summary_generate(kWorkedExample, "en-US", nullptr), 2);
  char* out = &kUntouched;
  // Even a refused call sets out to NULL, so a caller may read or free it without looking at the
  // status first. The marker is put back before the next call, or the NULL left by this one would
  // hide a missing write.
  EXPECT_EQ(zarqo_notetaker_summary_generate(nullptr, "en-US", &out), 2);
  EXPECT_EQ(out, nullptr);
  out = &kUntouched;
  EXPECT_EQ(zarqo_notetaker_summary_generate("x.", nullptr, &out), 2);
  EXPECT_EQ(out, nullptr);

  // Lengths in characters: "é" written as e + U+0301 is one.
  std::string longest;
  // Gives 64 characters made of 128 code points, or 192 bytes in UTF-8. A limit counted in bytes
  // or code points would refuse it, while the limit in characters just admits it; one more "e"
  // makes 65.
  for (int i = 0; i < 64; ++i) longest += "e\u0301";
  const std::string too_long = longest + "e";
  struct Row {
    const char* name;
    std::string transcript;
    std::string language;
    std::int32_t status;
  };
  // The byte C3 announces a second byte that never comes, and FF occurs nowhere in UTF-8. The
  // space after \xFF also ends the escape, which would otherwise take in any hex digits that
  // follow.
  const Row rows[] = {
      {"empty language", "Microphone: Hi there.\n", "", 2},
      {"65 characters", "Microphone: Hi there.\n", too_long, 2},
      {"language not UTF-8", "Microphone: Hi there.\n", "en\xC3", 2},
      {"transcript not UTF-8", "Microphone: Hi \xFF there.\n", "en-US", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(generate(row.transcript.c_str(), row.language.c_str()).status, row.status)
        << row.name;
  }
  EXPECT_TRUE(model_->requests().empty());
  // The longest language allowed passes, and the single sentence makes a single request. This also
  // shows that the empty list above was not due to a model that could not be reached.
  EXPECT_EQ(generate("Microphone: Hi there.\n", longest.c_str()).status, 0);
  EXPECT_EQ(model_->requests().size(), 1u);
}

TEST_F(SummaryApiTest, UnavailableModelAnswersItsCodeWithoutRunning) {
  script_votes({});
  const std::pair<LanguageModelAvailability, std::int32_t> rows[] = {
      {LanguageModelAvailability::not_enabled, 3},
      {LanguageModelAvailability::device_not_eligible, 4},
      {LanguageModelAvailability::model_not_ready, 5},
      {LanguageModelAvailability::unavailable, 1},
  };
  for (const auto& [availability, code] : rows) {
    model_->set_availability(availability);
    EXPECT_EQ(zarqo_notetaker_summary_availability(), code);
    const Outcome outcome = generate(kWorkedExample, "en-US");
    // The availability code is handed on as the status of the call, so both functions give the
    // same reason.
    EXPECT_EQ(outcome.status, code);
    EXPECT_FALSE(outcome.text.has_value());
  }
  EXPECT_TRUE(model_->requests().empty());
}

TEST_F(SummaryApiTest, BlankTranscriptIsAnEmptySummary) {
  const Outcome outcome = generate(" \n\n\t", "en-US");
  EXPECT_EQ(outcome.status, 0);
  // Success with nothing to tell is an empty string, not NULL.
  EXPECT_EQ(outcome.text, "");
}

TEST_F(SummaryApiTest, FailureOnTheTenthVoteFailsTheRun) {
  auto calls = std::make_shared<int>(0);
  model_->set_reply([calls](const LanguageModelRequest&,
                            std::stop_token) -> expected<GeneratedContent, LanguageModelError> {
    // The count goes up before the comparison, so nine requests are answered and the tenth fails.
    if (++*calls == 10) return unexpected(LanguageModelError::failed);
    return vote("RETAIN");
  });
  std::string transcript;
  for (int i = 0; i < 12; ++i) transcript += "Microphone: Point " + std::to_string(i) + ".\n";
  const Outcome outcome = generate(transcript.c_str(), "en-US");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_FALSE(outcome.text.has_value());
  // The run stops at the first failed vote: sentences 11 and 12 are never asked about, and the
  // nine votes already retained do not come out as a partial summary.
  EXPECT_EQ(*calls, 10);
}

TEST_F(SummaryApiTest, ModelThatBecameUnavailableDuringTheRunTellsWhy) {
  model_->set_reply([this](const LanguageModelRequest&,
                           std::stop_token) -> expected<GeneratedContent, LanguageModelError> {
    // The model is available when the run starts and changes only inside its first reply. The
    // status is 5, for model_not_ready, and not the 1 of a plain unavailable, so the availability
    // has to be read again after the failure.
    model_->set_availability(LanguageModelAvailability::model_not_ready);
    return unexpected(LanguageModelError::unavailable);
  });
  EXPECT_EQ(generate(kWorkedExample, "en-US").status, 5);
}

TEST_F(SummaryApiTest, TwoConcurrentCallsOneWaitsTheOtherIsRefused) {
  testing::Gate first_vote;
  model_->set_reply([&](const LanguageModelRequest&,
                        std::stop_token stop) -> expected<GeneratedContent, LanguageModelError> {
    first_vote.pass(stop);
    return vote("RETAIN");
  });
  auto waiting = std::async(std::launch::async,
                            [] { return generate("Microphone: The build is green.\n", "en-US"); });
  // Without this wait the second call could reach the lane first, and the test would hang or see
  // the wrong call refused. Once the gate has been entered, the first run is known to be inside
  // its vote.
  first_vote.wait_entered();
  // Returns while the first run is still held, so a busy lane means a refusal and not a place in a
  // queue.
  EXPECT_EQ(generate(kWorkedExample, "en-US").status, 2);
  first_vote.open();
  const Outcome outcome = waiting.get();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.text, "## Meeting highlights\n\n- Microphone: The build is green.");
}

// Votes whose run holds at its start (the engine's own availability check) until released, so
// that the run outlives any time limit.
class HeldVotes final : public PassageVotes {
 public:
  std::int32_t availability_code() override {
    // Only the second check is held. The first, made before the run starts, passes at once, and so
    // would a third.
    if (++checks_ == 2) release.pass();
    return 0;
  }
  expected<PassageDisposition, SummaryError> select_passage(std::string_view,
                                                            std::string_view) override {
    return PassageDisposition::RETAIN;
  }
  testing::Gate release;

 private:
  // Atomic because the checks may come from the caller's thread and from the thread of the run.
  std::atomic<int> checks_{0};
};

TEST_F(SummaryApiTest, TimedOutRunAnswers2AndHoldsTheLaneUntilItEnds) {
  script_votes({});
  auto votes = std::make_shared<HeldVotes>();
  char* out = &kUntouched;
  // Calls the function beneath the C interface, which takes the source of the votes and the time
  // limit as arguments.
  EXPECT_EQ(generate_summary(votes, kWorkedExample, "en-US", &out, 0.05), 2);
  EXPECT_EQ(out, nullptr);
  // The abandoned run still holds the summary lane.
  EXPECT_EQ(generate(kWorkedExample, "en-US").status, 2);
  votes->release.open();
  // It notices its cancellation before its first sentence; then the lane is free again.
  Outcome outcome;
  // Status 2 also stands for a busy lane, so the call is repeated until it gives 0 or patience
  // runs out. The last outcome is kept for the check after the loop.
  corvane::testing::eventually(
      [&] {
        return (outcome = generate("Microphone: The build is green.\n", "en-US")).status == 0;
      },
      corvane::testing::kPatience, std::chrono::milliseconds(5));
  EXPECT_EQ(outcome.status, 0) << "the summary lane did not become free";
}

// What a call leaves at *out goes to the free function as it is: NULL with every status but 0,
// which the function ignores, and the summary with 0, released by the allocator that made it
// (AddressSanitizer refuses a mismatched pair and reports a text that was never released).
TEST_F(SummaryApiTest, TheFreeFunctionTakesWhatEveryStatusLeavesAtOut) {
  struct Row {
    const char* name;
    const char* transcript;
    LanguageModelAvailability availability;
    std::int32_t status;
    const char* text;  // null: *out is NULL
  };
  const Row rows[] = {
      {"a summary", "Microphone: The build is green.\n", LanguageModelAvailability::available, 0,
       "## Meeting highlights\n\n- Microphone: The build is green."},
      {"a blank transcript", " \n", LanguageModelAvailability::available, 0, ""},
      {"a transcript not UTF-8", "Microphone: \xFF\n", LanguageModelAvailability::available, 2,
       nullptr},
      {"a model not ready", "Microphone: Hi.\n", LanguageModelAvailability::model_not_ready, 5,
       nullptr},
  };
  script_votes({});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set anew for each row, so that no row depends on the availability left by the one before.
    model_->set_availability(row.availability);
    char* out = &kUntouched;
    EXPECT_EQ(zarqo_notetaker_summary_generate(row.transcript, "en-US", &out), row.status);
    if (row.text == nullptr) {
      EXPECT_EQ(out, nullptr);
    } else {
      // Both pointers are ruled out before the text is read. The blank transcript passes here too:
      // its summary is empty but still a real string that has to be released.
      ASSERT_NE(out, nullptr);
      ASSERT_NE(out, &kUntouched);
      EXPECT_STREQ(out, row.text);
    }
    zarqo_notetaker_summary_free(out);
  }
}

}  // namespace
}  // namespace corvane::summary
