// The summary engine over a scripted source of votes and a virtual clock.

#include "summary/summary_engine.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "summary/transcript_sentences.hpp"
#include "summary_meetings.hpp"

namespace corvane::summary {
namespace {

// Answers the scripted votes in order (RETAIN once they run out), records what it was asked and
// can fail or let time pass on a chosen call.
class ScriptedVotes final : public PassageVotes {
 public:
  // Owns copies, because the arguments are views whose buffers may be gone when a test looks at
  // the calls after the run.
  struct Call {
    std::string focus;
    std::string context;
  };

  std::int32_t availability_code() override { return availability; }
  // A call is recorded first, then `on_call` gets its 1-based number, then the planned failure
  // applies, and only after that is a vote taken. So a failing call still counts in `calls` (ten
  // calls when the tenth fails) but uses up no script entry, and clearing `calls` restarts the
  // numbering.
  expected<PassageDisposition, SummaryError> select_passage(std::string_view focus,
                                                            std::string_view context) override {
    calls.push_back({std::string(focus), std::string(context)});
    if (on_call) on_call(calls.size());
    if (fail_on_call == calls.size()) return unexpected(SummaryError(ModelFailure{"broken"}));
    if (script.empty()) return PassageDisposition::RETAIN;
    const PassageDisposition vote = script.front();
    script.pop_front();
    return vote;
  }

  std::int32_t availability = 0;
  std::deque<PassageDisposition> script;
  std::size_t fail_on_call = 0;  // 1-based; 0: never
  std::function<void(std::size_t)> on_call;
  std::vector<Call> calls;
};

// Line breaks, bare labels and gap lines do not count, so both sides of the one-third check below
// use the same measure.
std::size_t content_sentences(std::string_view text) {
  const SentenceList sentences = split_sentences(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) count += sentences.is_content(i) ? 1 : 0;
  return count;
}

constexpr PassageDisposition R = PassageDisposition::RETAIN;
constexpr PassageDisposition O = PassageDisposition::OMIT;

const std::string kWorkedExample =
    "Microphone: Hello everyone.\n"
    "System audio: We agreed to use the larger display at the demo. Someone should investigate "
    "performance. No owner was chosen.\n"
    "Capture gap:\n"
    "Microphone: I will draft the agenda.\n";

// Not the plain result of the votes in WorkedExample: the greeting is voted RETAIN yet left out,
// and "No owner was chosen." is voted OMIT yet kept with the need before it.
const std::string kWorkedSummary =
    "## Meeting highlights\n\n"
    "- System audio: We agreed to use the larger display at the demo. Someone should investigate "
    "performance. No owner was chosen.\n"
    "- Microphone: I will draft the agenda.";

class SummaryEngineTest : public ::testing::Test {
 protected:
  // Builds a new engine for each run, while `votes_` and `clock_` last as long as the test:
  // recorded calls, leftover votes and elapsed time carry over from one run to the next.
  expected<SummaryOutput, SummaryError> run(std::string_view transcript,
                                            std::string_view language = "en-US") {
    return NotetakerSummaryEngine(votes_, clock_).summarize(transcript, language);
  }

  ScriptedVotes votes_;
  VirtualClock clock_;
};

TEST_F(SummaryEngineTest, WorkedExample) {
  votes_.script = {R, R, R, O, R};
  const auto output = run(kWorkedExample);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->text, kWorkedSummary);
  EXPECT_EQ(output->chunks, 1u);
  ASSERT_EQ(votes_.calls.size(), 5u);
  EXPECT_EQ(votes_.calls[0].focus, "Microphone: Hello everyone.");
  EXPECT_EQ(votes_.calls[1].focus,
            "System audio: We agreed to use the larger display at the demo.");
  EXPECT_EQ(votes_.calls[2].focus, " Someone should investigate performance.");
  EXPECT_EQ(votes_.calls[4].focus, "Microphone: I will draft the agenda.");
  // The gap before it and the end of the transcript after it leave no neighbours, so the context
  // is the sentence itself, without its line break.
  EXPECT_EQ(votes_.calls[4].context, "Microphone: I will draft the agenda.");
}

TEST_F(SummaryEngineTest, RuleBasedVotesSummariseTheWorkedExample) {
  RulePassageVotes rules;
  const auto output = NotetakerSummaryEngine(rules, clock_).summarize(kWorkedExample, "en-US");
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->text, kWorkedSummary);
}

// Without a model, the summary of an ordinary meeting quotes what a reader takes from it (see
// summary_meetings.hpp) and leaves out the rest: an ordinary meeting of some length keeps at
// most a third of its sentences.
TEST_F(SummaryEngineTest, RuleVotesQuoteTheHighlightsOfWholeMeetings) {
  RulePassageVotes rules;
  for (const testing::Meeting& meeting : testing::meetings()) {
    SCOPED_TRACE(meeting.kind);
    const auto output =
        NotetakerSummaryEngine(rules, clock_).summarize(meeting.transcript, meeting.language);
    ASSERT_TRUE(output.has_value());
    // Enough for the language codes of the table; the engine also takes "ES-mx" as Spanish, as the
    // rows further down show.
    const bool spanish = std::string_view(meeting.language).starts_with("es");
    std::string expected;
    if (meeting.passages.empty()) {
      expected = "No highlights selected. Review the transcript for the full discussion.";
    } else {
      // One line feed here and one ahead of each bullet give the blank line under the heading and
      // leave none at the end.
      expected = spanish ? "## Notas de la reuni\u00f3n\n" : "## Meeting highlights\n";
      for (const char* passage : meeting.passages) expected += std::string("\n- ") + passage;
    }
    EXPECT_EQ(output->text, expected);
    if (meeting.whole) {
      std::size_t kept = 0;
      for (const char* passage : meeting.passages) kept += content_sentences(passage);
      // Multiplied out so that no division rounds: the weekly sync keeps 5 of 22 content
      // sentences, and 15 <= 22 holds; an eighth would make 24 and fail.
      EXPECT_LE(3 * kept, content_sentences(meeting.transcript));
    }
  }
}

TEST_F(SummaryEngineTest, BlankTranscriptAsksNothing) {
  // The last one is an ideographic space with a line end, so blank covers more than ASCII white
  // space. The result is an empty text with zero chunks, not the "No highlights selected" message.
  for (const char* blank : {"", " \n\t\n  ", "\u3000\r\n"}) {
    const auto output = run(blank);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(*output, (SummaryOutput{"", 0}));
  }
  EXPECT_TRUE(votes_.calls.empty());
}

TEST_F(SummaryEngineTest, UnavailableVotesFailBeforeAnything) {
  votes_.availability = 3;
  // A blank transcript would otherwise succeed without a vote; the error shows that availability
  // is tested ahead of that shortcut.
  const auto output = run("");
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), SummaryError(SummaryFailure::unavailable));
}

TEST_F(SummaryEngineTest, NothingRetainedGivesTheEmptyTextOfTheLanguage) {
  struct Row {
    const char* language;
    bool spanish;
  };
  // Case does not matter and a region may follow. In the last row the combining accent turns the
  // "s" into another character, so comparing the first two bytes would wrongly find Spanish.
  const Row rows[] = {{"es", true},  {"es-ES", true}, {"ES-mx", true},    {"en-US", false},
                      {"fr", false}, {"e", false},    {"es\u0301", false}};
  for (const Row& row : rows) {
    // Set per row, since the run uses up the single entry and the next one would fall back to
    // RETAIN.
    votes_.script = {O};
    const auto output = run("Microphone: The build is green.\n", row.language);
    ASSERT_TRUE(output.has_value()) << row.language;
    EXPECT_EQ(output->text,
              row.spanish
                  ? "No se seleccionaron puntos destacados. Consulta la transcripci\u00f3n "
                    "para leer toda la conversaci\u00f3n."
                  : "No highlights selected. Review the transcript for the full discussion.")
        << row.language;
  }
  votes_.script = {R};
  EXPECT_EQ(run("Microphone: The build is green.\n", "es-ES")->text,
            "## Notas de la reuni\u00f3n\n\n- Microphone: The build is green.");
}

TEST_F(SummaryEngineTest, OnlyGapsAndLabelsAskNothing) {
  // Unlike a blank transcript, this one has text, so it gets the message instead of an empty
  // string, still without a vote.
  const auto output = run("Capture gap:\nMicrophone: \nCapture gap:\n  System audio:\n");
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->text, "No highlights selected. Review the transcript for the full discussion.");
  EXPECT_TRUE(votes_.calls.empty());
}

TEST_F(SummaryEngineTest, RepeatedSentenceInTheSameContextAsksOnce) {
  const std::string line = "Microphone: The build is green.\n";
  // The gaps confine both contexts to their own line, so focus and context are equal; the vote is
  // reused and the quote appears once.
  const std::string transcript = "Capture gap:\n" + line + "Capture gap:\n" + line;
  const auto output = run(transcript);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(votes_.calls.size(), 1u);
  EXPECT_EQ(output->text, "## Meeting highlights\n\n- Microphone: The build is green.");
}

TEST_F(SummaryEngineTest, CanonicallyEquivalentRepeatsShareTheirVote) {
  // U+00E9 against e followed by U+0301: different bytes, the same text. The bullet keeps the
  // spelling seen first.
  const std::string transcript =
      "Capture gap:\nMicrophone: Caf\u00e9 opens.\nCapture gap:\nMicrophone: Cafe\u0301 opens.\n";
  const auto output = run(transcript);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(votes_.calls.size(), 1u);
  EXPECT_EQ(output->text, "## Meeting highlights\n\n- Microphone: Caf\u00e9 opens.");
}

TEST_F(SummaryEngineTest, TouchingRangesOfOneLineGiveOneBullet) {
  // The unscripted votes retain all three sentences. The two on one line touch and share a bullet;
  // the line break starts another.
  const auto output = run("Microphone: The build is green. The tests pass.\nSystem audio: Ok.\n");
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->text,
            "## Meeting highlights\n\n- Microphone: The build is green. The tests pass.\n- System "
            "audio: Ok.");
}

TEST_F(SummaryEngineTest, FailureOnTheTenthVoteFailsTheRun) {
  std::string transcript;
  // The number makes the lines differ, so no vote is reused and the tenth call belongs to the
  // tenth line.
  for (int i = 0; i < 12; ++i) transcript += "Microphone: Point " + std::to_string(i) + ".\n";
  votes_.fail_on_call = 10;
  const auto output = run(transcript);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error(), SummaryError(ModelFailure{"broken"}));
  EXPECT_EQ(votes_.calls.size(), 10u);
}

TEST_F(SummaryEngineTest, Limits) {
  const std::string full(kMostChunks * kChunkCharacters, 'x');
  {
    const auto output = run(full);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->chunks, 128u);
  }
  // One character more opens a 129th chunk, and the run fails as a whole instead of summarising
  // the first 128.
  EXPECT_EQ(run(full + "x").error(), SummaryError(SummaryFailure::limit_exceeded));
  std::string many;
  for (std::size_t i = 0; i < kMostSentences; ++i) many += "a.";
  // One OMIT per sentence suffices even if the equal sentences shared no votes.
  votes_.script.assign(kMostSentences, O);
  EXPECT_TRUE(run(many).has_value());
  EXPECT_EQ(run(many + "b").error(), SummaryError(SummaryFailure::limit_exceeded));
}

TEST_F(SummaryEngineTest, TimeBudgetIsTestedBeforeEverySentence) {
  const std::string transcript = "Microphone: A.\nMicrophone: B.\nMicrophone: C.\n";
  // The second vote takes until the budget is used up: the third sentence is never taken up.
  votes_.on_call = [&](std::size_t call) {
    // Reaching the budget exactly is already too much, and the answer to the second vote does not
    // save the run.
    if (call == 2) clock_.advance_by(kSentenceLoopBudget);
  };
  EXPECT_EQ(run(transcript).error(), SummaryError(SummaryFailure::limit_exceeded));
  EXPECT_EQ(votes_.calls.size(), 2u);
  // Just under the budget, the run goes on.
  votes_.calls.clear();
  // The check before the third sentence sees 198 seconds; the 99 of the last vote come after it.
  // The clock still stands where the first run left it, so the budget counts from the start of a
  // run.
  votes_.on_call = [&](std::size_t) { clock_.advance_by(std::chrono::seconds(99)); };
  EXPECT_TRUE(run(transcript).has_value());
}

TEST_F(SummaryEngineTest, CancellationIsNoticedBeforeTheNextSentence) {
  std::stop_source stop;
  // Requested while the first vote is being answered; that vote completes, and the check before
  // the second sentence ends the run.
  votes_.on_call = [&](std::size_t) { stop.request_stop(); };
  const auto output = NotetakerSummaryEngine(votes_, clock_)
                          .summarize("Microphone: A.\nMicrophone: B.\n", "en", stop.get_token());
  EXPECT_EQ(output.error(), SummaryError(RunCancelled{}));
  EXPECT_EQ(votes_.calls.size(), 1u);
}

}  // namespace
}  // namespace corvane::summary
