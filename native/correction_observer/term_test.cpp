#include "correction_observer/term_test.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "platform/utf16.hpp"

namespace corvane::native {
namespace {

bool is_letter(UChar32 c) {
  // Letters and marks, as the toolkit's letter set counts them.
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool is_capital(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_LU_MASK | U_GC_LT_MASK)) != 0; }

platform::Text16 upper_case(const platform::Text16& text) {
  UErrorCode status = U_ZERO_ERROR;
  auto length = static_cast<int32_t>(text.size());
  int32_t needed = u_strToUpper(nullptr, 0, text.data(), length, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR) return text;
  platform::Text16 out(static_cast<std::size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  u_strToUpper(out.data(), needed, text.data(), length, "", &status);
  return U_SUCCESS(status) ? out : text;
}

}  // namespace

bool term_is_distinctive(std::string_view term, std::string_view language,
                         platform::SpellChecker* spell_checker) {
  auto text = platform::utf16_from_utf8(term);
  if (!text || text->empty()) return false;
  bool letter = false;
  bool digit = false;
  bool inner_capital = false;
  std::size_t i = 0;
  bool first = true;
  while (i < text->size()) {
    UChar32 c;
    U16_NEXT(text->data(), i, text->size(), c);
    letter = letter || is_letter(c);
    digit = digit || u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
    if (!first && is_capital(c)) inner_capital = true;
    first = false;
  }
  bool all_capitals = text->size() >= 2 && letter && upper_case(*text) == *text;
  if ((letter && digit) || all_capitals || inner_capital) return true;
  return spell_checker && spell_checker->has_misspelling(term, language);
}

}  // namespace corvane::native
