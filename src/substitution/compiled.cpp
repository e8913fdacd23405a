/*
 * Compiles entries into rules once, then rewrites texts against them. Compilation fills the rule
 * vector first and indexes it by position afterwards, sorting each index list into the order of
 * trial. Matching cuts a text into words that carry byte offsets, looks each word's key up in the
 * index and emits source and replacement segments from left to right. The `resume` offset marks
 * how much of the text has been emitted so far.
 */
#include "substitution/compiled.hpp"

#include <algorithm>

#include "substitution/words.hpp"
#include "unicode/case.hpp"
#include "unicode/white_space.hpp"

namespace corvane::substitution::compiled {
namespace {

// A single paragraph's HTML contributes only its inner HTML, so a one-paragraph snippet sits
// inline in the dictated line; anything else keeps its block elements.
void choose_inserted_html(SubstitutionRule& rule) {
  const std::string_view html = rule.entry.replacement_html;
  constexpr std::string_view kOpen = "<p>";
  constexpr std::string_view kClose = "</p>";
  rule.html_begin = 0;
  rule.html_size = html.size();
  if (html.size() < kOpen.size() + kClose.size() || !html.starts_with(kOpen) ||
      !html.ends_with(kClose)) {
    return;
  }
  // 7 is the size of both tags, 3 + 4: "<p>Hi</p>" has 9 bytes, so the inner part is the 2 bytes
  // from offset 3.
  const std::string_view inner = html.substr(kOpen.size(), html.size() - 7);
  // "<p>a</p><p>b</p>" also starts and ends with the tags, but stripping them would leave the
  // unbalanced "a</p><p>b", so the whole HTML is kept.
  if (inner.find(kClose) != std::string_view::npos) return;
  // Offsets instead of a view, because the rule is moved into the vector afterwards and moving a
  // short string can relocate its characters.
  rule.html_begin = kOpen.size();
  rule.html_size = inner.size();
}

// One word of the text being matched.
struct TextWord {
  std::size_t start;
  std::size_t end;
  std::size_t prefix_size;
  std::size_t suffix_size;
  std::string key;
};

std::vector<TextWord> text_words(std::string_view text) {
  std::vector<TextWord> words;
  unicode::WhiteSpaceSplitter pieces(text);
  while (auto piece = pieces.next()) {
    const auto affixes = split_word_affixes(*piece);
    const auto start = static_cast<std::size_t>(piece->data() - text.data());
    TextWord word{start, start + piece->size(), affixes.prefix.size(), affixes.suffix.size(), {}};
    // Without a letter or digit the prefix and the suffix each span the whole piece, so the size
    // subtraction below would wrap; the key stays empty and starts no match.
    if (affixes.prefix.size() < piece->size()) {
      word.key = unicode::to_lower_each(piece->substr(
          affixes.prefix.size(), piece->size() - affixes.prefix.size() - affixes.suffix.size()));
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Needs i <= words.size(), otherwise the unsigned subtraction wraps.
bool matches(const SubstitutionRule& rule, const std::vector<TextWord>& words, std::size_t i) {
  const std::size_t n = rule.words.size();
  if (words.size() - i < n) return false;
  for (std::size_t j = 0; j < n; ++j) {
    const TextWord& word = words[i + j];
    if (word.key != rule.words[j]) return false;
    if (j != 0 && word.prefix_size != 0) return false;
    if (j != n - 1 && word.suffix_size != 0) return false;
  }
  return true;
}

}  // namespace

CompiledSubstitutions compile_substitutions(std::vector<SubstitutionEntry> entries) {
  CompiledSubstitutions set;
  set.rules.reserve(entries.size());
  for (auto& entry : entries) {
    std::vector<std::string> words;
    unicode::WhiteSpaceSplitter pieces(entry.key);
    while (auto piece = pieces.next()) words.push_back(normalize_word(*piece));
    if (words.empty() || words.front().empty()) continue;
    // The splitter reads entry.key through views, so the entry may be moved only after the loop
    // above has finished.
    SubstitutionRule rule{std::move(entry), std::move(words), 0, 0};
    choose_inserted_html(rule);
    set.rules.push_back(std::move(rule));
  }
  for (std::uint32_t position = 0; position < set.rules.size(); ++position) {
    set.index[set.rules[position].words.front()].push_back(position);
  }
  for (auto& [first_word, positions] : set.index) {
    if (positions.size() < 2) continue;
    // Positions were added in ascending order, so stability leaves rules of equal length and equal
    // id in input order.
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
      const SubstitutionRule& ra = set.rules[a];
      const SubstitutionRule& rb = set.rules[b];
      if (ra.words.size() != rb.words.size()) return ra.words.size() > rb.words.size();
      return ra.entry.id < rb.entry.id;
    });
  }
  return set;
}

AppliedSubstitutions apply_substitutions(const CompiledSubstitutions& set, std::string_view text) {
  AppliedSubstitutions applied;
  if (text.empty()) return applied;
  if (set.rules.empty()) {
    push_source_text(applied.segments, text);
    return applied;
  }
  const std::vector<TextWord> words = text_words(text);
  std::size_t resume = 0;
  std::size_t i = 0;
  while (i < words.size()) {
    const TextWord& first = words[i];
    const SubstitutionRule* match = nullptr;
    if (!first.key.empty()) {
      if (auto candidates = set.index.find(std::string_view(first.key));
          candidates != set.index.end()) {
        for (std::uint32_t position : candidates->second) {
          if (matches(set.rules[position], words, i)) {
            match = &set.rules[position];
            break;
          }
        }
      }
    }
    if (!match) {
      // The skipped word is not lost: `resume` stays before it, so the next push of source text
      // includes it.
      ++i;
      continue;
    }
    const TextWord& last = words[i + match->words.size() - 1];
    // With a rule "teh" -> "the", "say (teh), ok" gives source "say (" (bytes 0 to 5), the
    // replacement, then source ")," (bytes 8 to 10). `resume` becomes 10, and the final push
    // appends " ok".
    push_source_text(applied.segments,
                     text.substr(resume, first.start + first.prefix_size - resume));
    applied.segments.emplace_back(
        ReplacementSegment{match->entry.id, match->entry.replacement_text, match->inserted_html()});
    push_source_text(applied.segments, text.substr(last.end - last.suffix_size, last.suffix_size));
    applied.applied_ids.push_back(match->entry.id);
    resume = last.end;
    i += match->words.size();
  }
  push_source_text(applied.segments, text.substr(resume));
  return applied;
}

}  // namespace corvane::substitution::compiled
