/*
 * Turns typed text into a full-text expression in which each usable word is a quoted prefix term
 * and all terms must match. Quoting keeps operators and punctuation in the input from being read
 * as query syntax.
 */
#include "history/search_query.hpp"

#include <unicode/uchar.h>

#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::history {
namespace {

bool is_separator(char32_t c) { return c == 0 || unicode::is_white_space(c); }

// The characters that the unicode61 tokenizer keeps in tokens by default: the general
// categories L, N and Co. A malformed byte reads as U+FFFD, a symbol.
bool is_token_character(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0;
}

}  // namespace

std::string fts_prefix_term(std::string_view term) {
  std::string out;
  out.reserve(term.size() + 3);
  out.push_back('"');
  for (char ch : term) {
    // A quote inside a quoted term is written twice: say"hi becomes "say""hi"*.
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out += "\"*";
  return out;
}

SearchPlan plan_search(std::string_view query) {
  if (unicode::trim(query).empty()) return {SearchPlan::Kind::newest, {}};
  SearchPlan plan{SearchPlan::Kind::nothing, {}};
  std::size_t word_start = 0;
  bool in_word = false;
  bool searchable = false;
  // Ends the current word, if there is one. A word without a token character is dropped, since it
  // would leave an empty term: in "foo -- bar" only two words remain, giving "foo"* AND "bar"*.
  auto finish_word = [&](std::size_t end) {
    if (in_word && searchable) {
      if (plan.kind == SearchPlan::Kind::match) plan.expression += " AND ";
      plan.expression += fts_prefix_term(query.substr(word_start, end - word_start));
      plan.kind = SearchPlan::Kind::match;
    }
    in_word = false;
    searchable = false;
  };
  for (auto [value, offset, size] : unicode::code_points(query)) {
    if (is_separator(value)) {
      finish_word(offset);
      continue;
    }
    if (!in_word) {
      in_word = true;
      word_start = offset;
    }
    searchable = searchable || is_token_character(value);
  }
  // The last word has no separator after it, so it is closed here.
  finish_word(query.size());
  return plan;
}

}  // namespace corvane::history
