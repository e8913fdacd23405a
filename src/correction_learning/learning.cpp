/*
 * Compares two versions of a text word by word and passes on the replaced stretch if it looks like
 * a corrected term. learn_from_edits strips the common words at both ends, then puts what is left
 * through a chain of refusals, the later ones using the trimming and skeleton helpers. At most one
 * term is recorded per call, and nothing is kept here between calls.
 */
#include "correction_learning/learning.hpp"

#include <algorithm>
#include <vector>

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"
#include "zarqo/correction_observer.h"

namespace corvane::correction_learning {

namespace {

bool has_control_character(std::string_view text) {
  for (auto cp : unicode::code_points(text)) {
    if (unicode::is_control(cp.value)) return true;
  }
  return false;
}

std::string join_words(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

// Characters between the first and the last letter or digit stay: in "(foo-bar)," the first is at
// byte 1 and the last ends at byte 8, which gives "foo-bar".
std::optional<std::string> trim_to_alphanumeric(std::string_view text) {
  std::optional<std::size_t> first;
  std::size_t end = 0;
  for (auto cp : unicode::code_points(text)) {
    if (!unicode::is_alphanumeric(cp.value)) continue;
    if (!first) first = cp.offset;
    end = cp.offset + cp.size;
  }
  if (!first) return std::nullopt;
  return std::string(text.substr(*first, end - *first));
}

std::string alphanumeric_skeleton(std::string_view text) {
  std::string out;
  for (auto cp : unicode::code_points(text)) {
    if (unicode::is_alphanumeric(cp.value)) out += text.substr(cp.offset, cp.size);
  }
  return out;
}

bool term_is_distinctive(std::string_view term, std::string_view locale) {
  // The native test takes C strings, which end at the first zero byte, so it would judge a
  // shortened text.
  if (term.find('\0') != std::string_view::npos || locale.find('\0') != std::string_view::npos) {
    return false;
  }
  return zarqo_correction_term_is_distinctive(std::string(term).c_str(),
                                              std::string(locale).c_str()) == 1;
}

void learn_from_edits(LearnedVocabulary& vocabulary, std::string_view inserted,
                      std::string_view edited, std::string_view locale) {
  if (unicode::trim(locale).empty()) return;
  if (has_control_character(inserted) || has_control_character(edited) ||
      has_control_character(locale)) {
    return;
  }

  std::vector<std::string_view> before = unicode::split_white_space(inserted);
  std::vector<std::string_view> after = unicode::split_white_space(edited);
  // For "we saw okapy here" against "we saw okapi here" the prefix is 2 and the suffix 1, which
  // leaves "okapy" and "okapi".
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  // The bounds leave out the prefix words so that none is counted twice: for "a a" against "a a a"
  // the prefix is 2 and the suffix stays 0. Without them the spans below could start after their
  // own end.
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<std::string_view> inserted_span(before.begin() + prefix, before.end() - suffix);
  std::vector<std::string_view> edited_span(after.begin() + prefix, after.end() - suffix);
  // An empty span means that words were only added or only removed, or that nothing changed. The
  // word limit applies to the edited side alone.
  if (inserted_span.empty() || edited_span.empty() || edited_span.size() > kMaxEditedWords) {
    return;
  }
  // A reordering, or words added around a kept one, is no spelling fix.
  for (std::string_view word : inserted_span) {
    if (std::find(edited_span.begin(), edited_span.end(), word) != edited_span.end()) return;
  }

  auto inserted_term = trim_to_alphanumeric(join_words(inserted_span));
  auto edited_term = trim_to_alphanumeric(join_words(edited_span));
  if (!inserted_term || !edited_term) return;
  // The limit counts scalar values, not bytes, and exactly 60 still passes.
  if (unicode::scalar_count(*inserted_term) > kMaxTermCharacters ||
      unicode::scalar_count(*edited_term) > kMaxTermCharacters) {
    return;
  }
  // Punctuation or spacing only teaches nothing.
  if (alphanumeric_skeleton(*inserted_term) == alphanumeric_skeleton(*edited_term)) return;
  if (!term_is_distinctive(*edited_term, locale)) return;
  vocabulary.record_learned_term(*edited_term, locale);
}

}  // namespace corvane::correction_learning
