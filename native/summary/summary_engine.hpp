// The meeting summary engine: the transcript of one meeting note and the note's language in, a
// short list of highlights out, each a passage quoted word for word from the transcript, under
// the heading "Meeting highlights" (or "Notas de la reunión" for Spanish).
//
// The model never writes text: every content sentence gets a RETAIN or OMIT vote from the vote
// source (one call per sentence in the same surroundings; a repeated sentence in the same
// context reuses its vote), the highlight rules confirm or overrule it, every retained sentence
// is widened to its passage, and the passages are printed in transcript order. The sentences
// decided on are those of split_clauses: speech left without punctuation is cut into its
// clauses, so that a highlight in an unpunctuated 15-second chunk quotes its clauses, not the
// whole chunk, and a passage does not end on the joining words of its last clause. Sentences are
// decided one after another; a failure ends the run at once and no partial summary is answered.
//
// Limits of one run: at most 128 chunks of 1800 characters (230,400 characters) and 4096
// sentences; the sentence loop stops with limit_exceeded once 300 s have passed on the clock.
// A run keeps nothing afterwards: the same text with the same votes gives the same summary.
// One run belongs to its calling thread; runs on different threads do not share anything.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/expected.hpp"
#include "summary/passage_selection.hpp"
#include "summary/summary_failure.hpp"

namespace corvane::summary {

inline constexpr std::size_t kChunkCharacters = 1800;
inline constexpr std::size_t kMostChunks = 128;
inline constexpr std::size_t kMostSentences = 4096;
inline constexpr std::size_t kVoteCacheEntries = 512;
inline constexpr Clock::Duration kSentenceLoopBudget = std::chrono::seconds(300);

struct SummaryOutput {
  // The summary, or empty for a blank transcript.
  std::string text;
  // The number of 1800-character chunks of the transcript (0 when blank).
  std::size_t chunks = 0;
  bool operator==(const SummaryOutput&) const = default;
};

class NotetakerSummaryEngine {
 public:
  // `votes` and `clock` (monotonic) must outlive the engine.
  NotetakerSummaryEngine(PassageVotes& votes, Clock& clock) : votes_(votes), clock_(clock) {}

  // The summary of `transcript` (valid UTF-8) in `language` (the note's locale: Spanish when it
  // begins with "es" in any case, English otherwise). Fails with unavailable when the vote
  // source is not available at the start, limit_exceeded or unsupported_fact, RunCancelled when
  // `stop` was requested before a sentence, or the vote source's failure unchanged. A blank
  // transcript answers an empty text without asking for votes.
  expected<SummaryOutput, SummaryError> summarize(std::string_view transcript,
                                                  std::string_view language,
                                                  std::stop_token stop = {});

 private:
  PassageVotes& votes_;
  Clock& clock_;
};

}  // namespace corvane::summary
