// The pattern rules of the meeting summary: whether a content sentence really is a highlight
// (they confirm the model's RETAIN or OMIT vote, or overrule it where the wording is sure:
// quoted examples, hypotheticals, greetings, introductions alone, rejected proposals, withdrawn
// promises, routine filler, issues settled later, explicitly unresolved issues), and which
// neighbouring sentences a retained sentence brings into its passage.
//
// The patterns are ICU regular expressions holding the English and the Spanish wording together,
// compiled once per process. A test searches for a match anywhere in its subject ("^" and "$"
// anchor at the subject's ends), case-insensitively unless said otherwise; the subject is a
// label-stripped sentence unless said otherwise.
//
// `HighlightRules` answers the rules over one sentence list and remembers what it has matched,
// so that a run over thousands of sentences tests each pattern on each sentence at most once.
// One object belongs to one thread; the free functions are safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "summary/transcript_sentences.hpp"

namespace corvane::summary {

enum class Pattern : std::uint8_t {
  quoted_example,
  hypothetical,
  greeting,
  introduction,
  proposal,
  rejection,
  promise,
  withdrawal,
  no_news,
  routine,
  routine_review,
  finding,
  unresolved,
  only_example,
  resolved_now,
  resolved_it,
  need,
  pronoun,
  missing_assignment,
  objection,
  timing,
  no_deadline,
  that_deadline,
  // introduction, matched case-sensitively
  introduction_exact,
};
inline constexpr std::size_t kPatternCount = 24;

// The pattern's source text, as compiled.
std::string_view pattern_source(Pattern pattern);

// Whether the pattern matches anywhere in the text (UTF-8).
bool matches(Pattern pattern, std::string_view text);

// A half-open range [lo, hi) of sentence indexes.
struct SentenceRange {
  std::size_t lo = 0;
  std::size_t hi = 0;
  bool operator==(const SentenceRange&) const = default;
};

// The ranges sorted by lower bound (stable), with overlapping or touching ranges made one.
std::vector<SentenceRange> merge_ranges(std::vector<SentenceRange> ranges);

// The distinct words of the text: lower-cased (full mapping, root locale), cut at every
// character that is neither a letter nor a mark, pieces of at least 3 characters that are not
// stop words. Sorted.
std::vector<std::string> keyword_set(std::string_view text);

class HighlightRules {
 public:
  // `sentences` must outlive the object.
  explicit HighlightRules(const SentenceList& sentences);
  ~HighlightRules();
  HighlightRules(const HighlightRules&) = delete;
  HighlightRules& operator=(const HighlightRules&) = delete;

  // Whether the label-stripped sentence at the index matches the pattern.
  bool stripped_matches(std::size_t index, Pattern pattern);

  // The sentence before the index followed by the sentence at it, when the sentence continues a
  // self-introduction on its own line (it carries no label and the one before is an
  // introduction, case-sensitively); the sentence alone otherwise.
  std::string merged_with_introduction(std::size_t index);

  // Whether the sentence is a highlight, given the model's vote (true: RETAIN).
  bool decide_sentence(std::size_t index, bool vote);

  // The range of sentences a retained sentence shows.
  SentenceRange passage_extent(std::size_t index);

  // Every range a retained sentence brings in, merged; empty for a non-content sentence.
  std::vector<SentenceRange> passage_ranges(std::size_t index);

 private:
  struct Cache;
  bool continues_introduction(std::size_t index);
  bool any_stripped_matches(const std::vector<std::size_t>& indexes, Pattern pattern);
  bool inside_open_quotation(std::size_t index);
  bool settled_later(std::size_t index);
  const std::vector<std::string>& keywords_of(std::size_t index);

  const SentenceList& sentences_;
  std::unique_ptr<Cache> cache_;
};

}  // namespace corvane::summary
