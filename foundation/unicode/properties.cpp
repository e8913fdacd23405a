/*
 * Looks up properties of scalars beyond ASCII in ICU's character data, and scans a text up to its
 * first letter or digit.
 */
#include "unicode/properties.hpp"

#include <unicode/uchar.h>

#include "unicode/utf8.hpp"

namespace corvane::unicode {
namespace detail {

bool is_alphabetic_slow(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric_slow(char32_t c) {
  // The mask holds one bit per category, so one test covers Nd, Nl and No.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

}  // namespace detail

bool contains_alphanumeric(std::string_view text) {
  for (const CodePointAt cp : code_points(text)) {
    if (is_alphanumeric(cp.value)) return true;
  }
  return false;
}

}  // namespace corvane::unicode
