// The vote behind every highlight: for one FOCUS sentence of a meeting transcript and the text
// around it, is it real meeting information (RETAIN) or not (OMIT)? The highlight rules then
// confirm or overrule the vote; nothing the vote source writes reaches the summary.
//
// Two sources of votes:
//   - `ModelPassageVotes` asks the on-device language model: a new session with fixed
//     instructions, a prompt made of the context window and the focus sentence, guided output
//     into `NotetakerPassageSelection` (a short reasoning, then the disposition), greedy sampling
//     and at most 256 answer tokens. Each request runs on the process's one passage lane for at
//     most 120 s.
//   - `RulePassageVotes` answers from the wording alone, for systems without a model; it is
//     always available. It votes as the instructions tell the model to: RETAIN for a decision,
//     a substantive refusal or nonapproval, a promise, a problem, a work need, a missing owner
//     or date and an explicitly unresolved issue; OMIT for everything else (ordinary updates and
//     small talk included) and, whatever else they hold, for talk about the call, quoted
//     examples, hypotheses, introductions alone, routine reviews without a finding, questions
//     that do not say what is open, proposals that the next sentence rejects and tentative
//     claims that a later sentence disputes. Its cue words are held per kind for English,
//     Spanish, German and French (rule_votes.cpp). The highlight rules then overrule it as they
//     would a model.
// The instructions, prompt pieces, schema and options are fixed texts, byte for byte, whatever
// model answers them.
//
// Availability codes (what the summary's C interface answers): 0 available, 1 unavailable for
// another reason, 3 not enabled, 4 device not eligible, 5 model not ready. Which source a
// platform gets is passage_votes_for's choice: the rules where there is no model at all.
//
// Both sources are safe to call from any thread; the model source lets one request run at a
// time in the whole process (the passage lane), and a second one meanwhile fails at once.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"
#include "platform/language_model.hpp"
#include "summary/summary_failure.hpp"

namespace corvane::summary {

enum class PassageDisposition : std::uint8_t { RETAIN, OMIT };

struct PassageSelection {
  std::string reasoning;
  PassageDisposition disposition = PassageDisposition::OMIT;
  bool operator==(const PassageSelection&) const = default;
};

// The session's instructions.
const std::string& passage_instructions();
// The output type NotetakerPassageSelection: "reasoning", then "disposition" (one of "RETAIN"
// and "OMIT"), with their descriptions.
const platform::GenerationSchema& passage_selection_schema();
// "CONTEXT:\n<source>\n", the context window, "\n</source>\nFOCUS sentence:\n<focus>\n", the
// focus sentence, "\n</focus>".
std::string passage_prompt(std::string_view context, std::string_view focus);
// The whole request for one vote.
platform::LanguageModelRequest passage_request(std::string_view focus, std::string_view context);

// The selection in the model's answer: "reasoning" as text and "disposition" exactly "RETAIN" or
// "OMIT"; a missing field or another disposition fails as the model's decoding failure.
expected<PassageSelection, ModelFailure> decode_passage_selection(
    const platform::GeneratedContent& content);

// The availability code of a model availability.
std::int32_t availability_code(platform::LanguageModelAvailability availability);

// Where the summary engine gets its votes.
class PassageVotes {
 public:
  PassageVotes() = default;
  PassageVotes(const PassageVotes&) = delete;
  PassageVotes& operator=(const PassageVotes&) = delete;
  virtual ~PassageVotes();

  // The availability code now (0: votes can be asked for). Does not block for long.
  virtual std::int32_t availability_code() = 0;
  // The vote on the focus sentence (unchanged: label, spaces and terminator included) in its
  // context window; or why there is none. Blocks until the vote is in.
  virtual expected<PassageDisposition, SummaryError> select_passage(std::string_view focus,
                                                                    std::string_view context) = 0;
};

class ModelPassageVotes final : public PassageVotes {
 public:
  static constexpr double kPassageTimeLimitSeconds = 120.0;

  // `time_limit_seconds` bounds each request. A request that outlives its time limit keeps the
  // model alive until it returns.
  explicit ModelPassageVotes(std::shared_ptr<platform::LanguageModel> model,
                             double time_limit_seconds = kPassageTimeLimitSeconds)
      : model_(std::move(model)), time_limit_seconds_(time_limit_seconds) {}

  std::int32_t availability_code() override;
  // limit_exceeded when the passage lane is still busy or the time limit passed (the request is
  // then asked to stop, and the lane stays busy until it has); the model's failure or the
  // decoding failure as a ModelFailure.
  expected<PassageDisposition, SummaryError> select_passage(std::string_view focus,
                                                            std::string_view context) override;

 private:
  std::shared_ptr<platform::LanguageModel> model_;
  double time_limit_seconds_;
};

class RulePassageVotes final : public PassageVotes {
 public:
  std::int32_t availability_code() override { return 0; }
  expected<PassageDisposition, SummaryError> select_passage(std::string_view focus,
                                                            std::string_view context) override;
};

// The votes of a platform's language model: the rules when the platform has no model at all
// (it reports itself absent), the model otherwise (also while it is unavailable, so that the
// reason is told). Never null.
std::shared_ptr<PassageVotes> passage_votes_for(std::shared_ptr<platform::LanguageModel> model);

}  // namespace corvane::summary
