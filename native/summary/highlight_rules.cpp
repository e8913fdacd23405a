#include "summary/highlight_rules.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "summary/pattern_list.hpp"
#include "unicode/case.hpp"
#include "unicode/segments.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::summary {
namespace {

struct PatternText {
  Pattern pattern;
  std::string_view source;
  bool case_sensitive;
};

// In the order of the Pattern enumeration.
constexpr std::array<PatternText, kPatternCount> kPatterns = {{
    {Pattern::quoted_example,
     R"(\b(?:sample|example|training text|test text|ejemplo|muestra)\b.*\b(?:says?|text|instructions?|dice)\b)",
     false},
    {Pattern::hypothetical, R"(^(?:if\b|suppose\b|imagine\b|hypothetically\b|si\b|supongamos\b))",
     false},
    {Pattern::greeting,
     R"(^(?:hello|hi|good morning|good afternoon|hola|buenos días|buenas tardes)(?: everyone| all)?[.!]?$)",
     false},
    {Pattern::introduction,
     R"(^(?:I am|I'm|Soy|Me llamo) [\p{Lu}][\p{L}\p{M}'-]*(?: [\p{Lu}][\p{L}\p{M}'-]*){0,2}[.!]?$)",
     false},
    {Pattern::proposal,
     R"(\b(?:propose|suggest|let's|could|might|I think|I believe|propongo|sugiero|creo)\b)", false},
    {Pattern::rejection,
     R"(^(?:No\b|But\b|However\b|Actually\b|That was rejected\b|We rejected\b|Others disagree\b|I disagree\b|Pero\b|Sin embargo\b))",
     false},
    {Pattern::promise, R"(^(?:I will\b|I'll\b|voy a\b|[\p{L}\p{M}]+ré\b))", false},
    {Pattern::withdrawal,
     R"(\b(?:withdraw|cancel|cannot|can't|will not|won't|no longer|retiro|cancelo|no puedo)\b)",
     false},
    {Pattern::no_news,
     R"(\b(?:no new|no further|nothing changed|no changes|no hubo nuevas?|ningún cambio)\b|\b(?:produced|produjo) no\b)",
     false},
    {Pattern::routine, R"(\b(?:routine|usual|section|reporting|rutinari[oa]|sección)\b)", false},
    {Pattern::routine_review,
     R"(\b(?:reviewed|checked|went over|revisamos).*(?:routine|usual|rutinari[oa])\b)", false},
    {Pattern::finding,
     R"(\b(?:found|identified|discovered|failure|fault|problem|error|agreed|decided|encontramos|fallo|problema|decidimos)\b)",
     false},
    {Pattern::unresolved,
     R"(\b(?:not (?:yet )?(?:resolved|settled|decided|agreed|selected)|(?:remain(?:s)?|is|still) (?:still )?(?:unresolved|unsettled|unconfirmed|undecided)|no agreement|no hemos (?:resuelto|acordado|decidido)|sigue sin resolver)\b)",
     false},
    {Pattern::only_example,
     R"(\b(?:only (?:an? )?(?:example|sample)|hypothetical scenario|only sample text|solo un ejemplo)\b)",
     false},
    {Pattern::resolved_now,
     R"(\b(?:now resolved|now settled|already (?:resolved|settled|selected)|have (?:resolved|settled)|agreed to|decided to|ya (?:resolvimos|acordamos))\b)",
     false},
    {Pattern::resolved_it, R"(\b(?:resolved|settled) (?:it|that|this)\b)", false},
    {Pattern::need, R"(\b(needs? to|should|must|hay que|debe|necesita)\b)", false},
    {Pattern::pronoun, R"(\b(it|this|that|esto|eso|lo)\b)", false},
    {Pattern::missing_assignment,
     R"(\b(no owner|no deadline|not assign|not set|did not assign|did not set|no one has been assigned|nobody has been assigned|sin responsable|sin fecha|no asign|no fij))",
     false},
    {Pattern::objection,
     R"(^(?:No[,;:]|But\b|However\b|That was rejected\b|We rejected\b|Others disagree\b|Pero\b|Sin embargo\b|Eso se rechaz))",
     false},
    {Pattern::timing,
     R"(^(?:(?:but|pero)\s+)?(?:(?:not|no)\s+)?(?:before|by|after|until|antes|después|hasta|para)\b)",
     false},
    {Pattern::no_deadline,
     R"(\b(?:no (?:exact )?(?:deadline|delivery date)|not (?:yet )?(?:agreed|chosen|set|assigned)|no one has committed|no hemos (?:acordado|fijado)|sin fecha)\b)",
     false},
    {Pattern::that_deadline, R"(\b(?:that|this|esa|esta) (?:deadline|date|fecha)\b)", false},
    {Pattern::introduction_exact,
     R"(^(?:I am|I'm|Soy|Me llamo) [\p{Lu}][\p{L}\p{M}'-]*(?: [\p{Lu}][\p{L}\p{M}'-]*){0,2}[.!]?$)",
     true},
}};

constexpr std::string_view kStopWords =
    "we i the a an have has had is are was were not yet still remain remains unresolved "
    "unsettled unconfirmed undecided resolved settled decided agreed selected which to use our it "
    "that this no on choice of";

constexpr std::size_t index_of(Pattern pattern) { return static_cast<std::size_t>(pattern); }

// The patterns, compiled on first use and kept for the life of the process.
const PatternList& compiled_patterns() {
  static const PatternList patterns = [] {
    std::array<PatternSource, kPatternCount> sources;
    for (std::size_t i = 0; i < kPatternCount; ++i) {
      // The table is in the order of the enumeration, which the indexes below rely on.
      if (index_of(kPatterns[i].pattern) != i) {
        std::fprintf(stderr, "highlight pattern out of order: %.*s\n",
                     static_cast<int>(kPatterns[i].source.size()), kPatterns[i].source.data());
        std::abort();
      }
      sources[i] = {kPatterns[i].source, kPatterns[i].case_sensitive};
    }
    return PatternList(sources);
  }();
  return patterns;
}

std::unique_ptr<icu::RegexMatcher> new_matcher(Pattern pattern) {
  return compiled_patterns().matcher(index_of(pattern));
}

bool is_letter_or_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool is_stop_word(std::string_view word) {
  for (std::string_view rest = kStopWords; !rest.empty();) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// The number of characters that are exactly the double quote.
std::size_t count_double_quotes(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return 0;
  const std::vector<std::size_t> bounds = unicode::grapheme_boundaries(text);
  std::size_t count = 0;
  for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
    if (bounds[g + 1] - bounds[g] == 1 && text[bounds[g]] == '"') ++count;
  }
  return count;
}

}  // namespace

std::string_view pattern_source(Pattern pattern) { return kPatterns[index_of(pattern)].source; }

bool matches(Pattern pattern, std::string_view text) {
  return compiled_patterns().search(index_of(pattern), text);
}

std::vector<SentenceRange> merge_ranges(std::vector<SentenceRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const SentenceRange& a, const SentenceRange& b) { return a.lo < b.lo; });
  std::vector<SentenceRange> merged;
  for (const SentenceRange& range : ranges) {
    if (!merged.empty() && merged.back().hi >= range.lo) {
      merged.back().hi = std::max(merged.back().hi, range.hi);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

std::vector<std::string> keyword_set(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  std::vector<std::string> words;
  std::size_t piece = 0;
  auto take = [&](std::size_t end) {
    const std::string_view word = std::string_view(lower).substr(piece, end - piece);
    if (!word.empty() && unicode::grapheme_count(word) >= 3 && !is_stop_word(word)) {
      words.emplace_back(word);
    }
  };
  for (const auto [value, offset, size] : unicode::code_points(lower)) {
    if (is_letter_or_mark(value)) continue;
    take(offset);
    piece = offset + size;
  }
  take(lower.size());
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// What one HighlightRules has worked out so far: the UTF-16 form of each stripped sentence, each
// pattern's answer on it (-1 while untested), keyword sets and the running count of double
// quotes, plus one reusable matcher per pattern.
struct HighlightRules::Cache {
  explicit Cache(std::size_t size) : subjects(size), answers(size), keywords(size) {
    for (auto& row : answers) row.fill(-1);
  }
  std::vector<std::optional<icu::UnicodeString>> subjects;
  std::vector<std::array<std::int8_t, kPatternCount>> answers;
  std::vector<std::optional<std::vector<std::string>>> keywords;
  // quotes_before[i]: double quotes in the sentences before i; filled on first need.
  std::vector<std::size_t> quotes_before;
  std::array<std::unique_ptr<icu::RegexMatcher>, kPatternCount> matchers;
};

HighlightRules::HighlightRules(const SentenceList& sentences)
    : sentences_(sentences), cache_(std::make_unique<Cache>(sentences.size())) {}

HighlightRules::~HighlightRules() = default;

bool HighlightRules::stripped_matches(std::size_t index, Pattern pattern) {
  std::int8_t& answer = cache_->answers[index][index_of(pattern)];
  if (answer < 0) {
    std::optional<icu::UnicodeString>& subject = cache_->subjects[index];
    if (!subject) subject = to_utf16(sentences_.stripped(index));
    std::unique_ptr<icu::RegexMatcher>& matcher = cache_->matchers[index_of(pattern)];
    if (!matcher) matcher = new_matcher(pattern);
    answer = matcher != nullptr && find_in(*matcher, *subject) ? 1 : 0;
  }
  return answer == 1;
}

bool HighlightRules::any_stripped_matches(const std::vector<std::size_t>& indexes,
                                          Pattern pattern) {
  return std::any_of(indexes.begin(), indexes.end(),
                     [&](std::size_t at) { return stripped_matches(at, pattern); });
}

bool HighlightRules::continues_introduction(std::size_t index) {
  return index > 0 && !sentences_.has_label(index) &&
         stripped_matches(index - 1, Pattern::introduction_exact);
}

std::string HighlightRules::merged_with_introduction(std::size_t index) {
  if (continues_introduction(index)) return sentences_.join(index - 1, index + 1);
  return std::string(sentences_[index]);
}

bool HighlightRules::inside_open_quotation(std::size_t index) {
  std::vector<std::size_t>& before = cache_->quotes_before;
  if (before.empty()) {
    before.resize(sentences_.size() + 1, 0);
    for (std::size_t i = 0; i < sentences_.size(); ++i) {
      before[i + 1] = before[i] + count_double_quotes(sentences_[i]);
    }
  }
  return before[index] % 2 == 1;
}

const std::vector<std::string>& HighlightRules::keywords_of(std::size_t index) {
  std::optional<std::vector<std::string>>& words = cache_->keywords[index];
  if (!words) words = keyword_set(sentences_.stripped(index));
  return *words;
}

// Whether a later sentence settles the unresolved issue at the index: a resolution that shares
// a keyword with it, or one of the next two sentences that refers back to it.
bool HighlightRules::settled_later(std::size_t index) {
  const std::vector<std::string>& issue = keywords_of(index);
  for (std::size_t later = index + 1; later < sentences_.size(); ++later) {
    if (!stripped_matches(later, Pattern::resolved_now) ||
        stripped_matches(later, Pattern::quoted_example)) {
      continue;
    }
    const std::vector<std::string>& words = keywords_of(later);
    std::vector<std::string> shared;
    std::set_intersection(issue.begin(), issue.end(), words.begin(), words.end(),
                          std::back_inserter(shared));
    if (!shared.empty()) return true;
    if (later - index - 1 <= 1 && stripped_matches(later, Pattern::resolved_it)) return true;
  }
  return false;
}

bool HighlightRules::decide_sentence(std::size_t index, bool vote) {
  if (!sentences_.is_content(index)) return false;
  if (stripped_matches(index, Pattern::quoted_example)) return false;
  if (stripped_matches(index, Pattern::hypothetical)) return false;
  if (inside_open_quotation(index)) return false;
  if (stripped_matches(index, Pattern::greeting)) return false;
  if (!continues_introduction(index) && stripped_matches(index, Pattern::introduction)) {
    return false;
  }
  const std::vector<std::size_t> following = sentences_.collect_content_neighbours(index, +1, 2);
  if (stripped_matches(index, Pattern::proposal) &&
      any_stripped_matches(following, Pattern::rejection)) {
    return false;
  }
  const Speaker speaker = sentences_.speaker_of(index);
  if (stripped_matches(index, Pattern::promise)) {
    for (const std::size_t p : following) {
      if (sentences_.speaker_of(p) == speaker && stripped_matches(p, Pattern::withdrawal)) {
        return false;
      }
    }
    for (const std::size_t q : sentences_.collect_content_neighbours(index, -1, 1)) {
      if (sentences_.speaker_of(q) == speaker && (stripped_matches(q, Pattern::quoted_example) ||
                                                  stripped_matches(q, Pattern::hypothetical))) {
        return false;
      }
    }
    return vote;
  }
  if (stripped_matches(index, Pattern::no_news) &&
      matches(Pattern::routine, sentences_.context_window(index))) {
    return false;
  }
  if (stripped_matches(index, Pattern::routine_review) &&
      !stripped_matches(index, Pattern::finding)) {
    return false;
  }
  if (!stripped_matches(index, Pattern::unresolved)) return vote;
  if (any_stripped_matches(following, Pattern::only_example)) return false;
  if (settled_later(index)) return false;
  return true;
}

SentenceRange HighlightRules::passage_extent(std::size_t index) {
  SentenceRange range{index, index + 1};
  if (continues_introduction(index)) range.lo = index - 1;
  if (index > 0 && !sentences_.has_label(index)) {
    if (stripped_matches(index, Pattern::need) && stripped_matches(index, Pattern::pronoun)) {
      range.lo = index - 1;
    }
    if (stripped_matches(index, Pattern::missing_assignment) &&
        stripped_matches(index - 1, Pattern::need)) {
      range.lo =
          index >= 2 && stripped_matches(index - 1, Pattern::pronoun) ? index - 2 : index - 1;
    }
  }
  if (index + 1 < sentences_.size()) {
    if (stripped_matches(index, Pattern::need) &&
        stripped_matches(index + 1, Pattern::missing_assignment)) {
      range.hi = index + 2;
    }
    if (stripped_matches(index + 1, Pattern::objection)) range.hi = index + 2;
  }
  return range;
}

std::vector<SentenceRange> HighlightRules::passage_ranges(std::size_t index) {
  if (!sentences_.is_content(index)) return {};
  std::vector<SentenceRange> ranges = {passage_extent(index)};
  if (!stripped_matches(index, Pattern::promise)) return ranges;
  const std::vector<std::size_t> near = sentences_.collect_content_neighbours(index, +1, 2);
  const std::vector<std::size_t> wide = sentences_.collect_content_neighbours(index, +1, 8);
  const Speaker speaker = sentences_.speaker_of(index);
  const auto same_speaker = std::find_if(wide.begin(), wide.end(), [&](std::size_t at) {
    return sentences_.speaker_of(at) == speaker;
  });
  if (same_speaker != wide.end() && stripped_matches(*same_speaker, Pattern::timing)) {
    const std::size_t t = *same_speaker;
    const std::size_t s = !near.empty() && near.front() == t ? index + 1 : t;
    ranges.push_back({s, t + 1});
  }
  for (const std::size_t p : near) {
    if (stripped_matches(p, Pattern::no_deadline)) ranges.push_back({p, p + 1});
    const std::size_t f = near.front();
    if (p != f && sentences_.stripped(f).ends_with("?") &&
        stripped_matches(p, Pattern::that_deadline)) {
      ranges.push_back({f, p + 1});
    }
  }
  return merge_ranges(std::move(ranges));
}

}  // namespace corvane::summary
