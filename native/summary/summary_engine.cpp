/*
 * Two passes build the summary: the first decides each sentence in order and fills `retained`, the
 * second turns the retained indexes into merged, deduplicated passages. No text is produced until
 * the first pass has finished, so an error or a stop returns without partial output. The same
 * HighlightRules object serves both passes, so passage ranges are requested after the last
 * decision. Chunks serve the length limit, an integrity check and the reported count, while votes
 * are asked per sentence.
 */
#include "summary/summary_engine.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "summary/clauses.hpp"
#include "summary/highlight_rules.hpp"
#include "summary/transcript_sentences.hpp"
#include "unicode/case.hpp"
#include "unicode/normalization.hpp"
#include "unicode/white_space.hpp"

namespace corvane::summary {
namespace {

constexpr std::string_view kCacheKeySeparator = "\nFOCUS:\n";
constexpr std::string_view kEnglishHeading = "Meeting highlights";
constexpr std::string_view kSpanishHeading = "Notas de la reuni\u00f3n";
constexpr std::string_view kEnglishEmpty =
    "No highlights selected. Review the transcript for the full discussion.";
constexpr std::string_view kSpanishEmpty =
    "No se seleccionaron puntos destacados. Consulta la transcripci\u00f3n para leer toda la "
    "conversaci\u00f3n.";

// Texts that are canonically equivalent are the same text: compare and key them in NFC.
std::string comparable(std::string text) {
  // An "é" stored as one code point and one stored as "e" plus a combining accent give the same
  // key here.
  if (unicode::is_nfc(text)) return text;
  return unicode::to_nfc(text);
}

// `at` cannot pass the end: a chunk longer than the remaining text differs from the shortened
// substr and returns first. The final comparison catches a lost tail: "ab" and "c" match "abcd" up
// to 3, but 3 is not 4.
bool joins_back(const std::vector<std::string_view>& chunks, std::string_view transcript) {
  std::size_t at = 0;
  for (std::string_view chunk : chunks) {
    if (transcript.substr(at, chunk.size()) != chunk) return false;
    at += chunk.size();
  }
  return at == transcript.size();
}

bool joins_back(const SentenceList& sentences, std::string_view transcript) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (transcript.substr(at, sentences[i].size()) != sentences[i]) return false;
    at += sentences[i].size();
  }
  return at == transcript.size();
}

}  // namespace

expected<SummaryOutput, SummaryError> NotetakerSummaryEngine::summarize(std::string_view transcript,
                                                                        std::string_view language,
                                                                        std::stop_token stop) {
  // Checked before the blank test, so an unavailable source fails even for a blank transcript.
  if (votes_.availability_code() != 0) return unexpected(SummaryError(SummaryFailure::unavailable));
  if (unicode::trim(transcript).empty()) return SummaryOutput{};

  const std::vector<std::string_view> chunks = chunk_transcript(transcript, kChunkCharacters);
  const std::vector<std::string_view> pieces = sentence_pieces(transcript);
  // 230,400 characters fill exactly 128 chunks and pass; one more makes a 129th and fails. The
  // sentence limit counts pieces before clauses are cut.
  if (chunks.size() > kMostChunks || pieces.size() > kMostSentences ||
      !joins_back(chunks, transcript)) {
    return unexpected(SummaryError(SummaryFailure::limit_exceeded));
  }
  // The units decided on: the sentences, with unpunctuated speech cut into its clauses.
  const SentenceList sentences = split_clauses(transcript, pieces);
  if (!joins_back(sentences, transcript)) {
    return unexpected(SummaryError(SummaryFailure::limit_exceeded));
  }

  const Clock::Duration started = clock_.now();
  std::unordered_map<std::string, bool> vote_cache;
  HighlightRules rules(sentences);
  std::vector<bool> retained(sentences.size(), false);
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (stop.stop_requested()) return unexpected(SummaryError(RunCancelled{}));
    // The budget is checked between sentences, so a running vote is not interrupted: one started
    // at 299 s may end at 309 s, and the next check then fails the run.
    if (clock_.now() - started >= kSentenceLoopBudget) {
      return unexpected(SummaryError(SummaryFailure::limit_exceeded));
    }
    if (!sentences.is_content(i)) continue;
    const std::string context = sentences.context_window(i);
    // The context alone is not enough as a key: in a transcript of three content sentences all
    // three have the same window, yet each needs its own vote.
    std::string key = context;
    key += kCacheKeySeparator;
    key += sentences[i];
    key = comparable(std::move(key));
    bool vote = false;
    if (const auto cached = vote_cache.find(key); cached != vote_cache.end()) {
      vote = cached->second;
    } else {
      auto disposition = votes_.select_passage(sentences[i], context);
      if (!disposition) return unexpected(std::move(disposition.error()));
      vote = *disposition == PassageDisposition::RETAIN;
      // A full cache evicts nothing; later new keys are simply asked again if they recur.
      if (vote_cache.size() < kVoteCacheEntries) vote_cache.emplace(std::move(key), vote);
    }
    retained[i] = rules.decide_sentence(i, vote);
  }

  const bool spanish = begins_with_characters(unicode::to_lower(language), "es");
  std::vector<SentenceRange> ranges;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    if (!retained[i]) continue;
    for (const SentenceRange& range : rules.passage_ranges(i)) ranges.push_back(range);
  }
  std::vector<std::string> passages;
  std::vector<std::string> seen;
  for (const SentenceRange& range : merge_ranges(std::move(ranges))) {
    // passage_text reads the sentence at hi - 1, so an empty range must not reach it.
    if (!(range.lo < range.hi && range.hi <= sentences.size())) {
      return unexpected(SummaryError(SummaryFailure::unsupported_fact));
    }
    bool has_content = false;
    for (std::size_t i = range.lo; i < range.hi; ++i) has_content |= sentences.is_content(i);
    if (!has_content) continue;
    const std::string joined = sentences.passage_text(range.lo, range.hi);
    std::string passage(unicode::trim(joined));
    std::string key = comparable(passage);
    // The first occurrence wins and is printed in its original form; the normalized key serves
    // only the comparison.
    if (passage.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    passages.push_back(std::move(passage));
  }

  SummaryOutput output;
  output.chunks = chunks.size();
  if (passages.empty()) {
    // Having no highlights still gives non-empty text, which generate_summary relies on to tell
    // this result from a failure.
    output.text = spanish ? kSpanishEmpty : kEnglishEmpty;
    return output;
  }
  output.text = "## ";
  output.text += spanish ? kSpanishHeading : kEnglishHeading;
  output.text += "\n\n";
  for (std::size_t p = 0; p < passages.size(); ++p) {
    if (p > 0) output.text += '\n';
    output.text += "- ";
    output.text += passages[p];
  }
  return output;
}

}  // namespace corvane::summary
