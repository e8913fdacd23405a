#include "unicode/case.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "unicode/utf8.hpp"

namespace corvane::unicode {
namespace {

// ICU reads "" as the root locale; nullptr would mean the process's default locale.
constexpr const char* kRootLocale = "";

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <bool kUpper>
void append_mapped(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    for (const char c : text) {
      const bool convert = kUpper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z');
      out.push_back(convert ? static_cast<char>(c ^ 0x20) : c);
    }
    return;
  }
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece source(text.data(), static_cast<int32_t>(text.size()));
  if constexpr (kUpper) {
    icu::CaseMap::utf8ToUpper(kRootLocale, 0, source, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower(kRootLocale, 0, source, sink, nullptr, status);
  }
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  append_mapped<false>(out, text);
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out;
  append_mapped<true>(out, text);
  return out;
}

// In the root locale the final-sigma rule is the only one that looks at context, so mapping the
// text between capital sigmas as a whole and every capital sigma on its own equals mapping each
// scalar on its own, with far fewer calls into ICU.
std::string to_lower_each(std::string_view text) {
  static constexpr std::string_view kCapitalSigma = "\u03A3";
  static constexpr std::string_view kSmallSigma = "\u03C3";
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const std::size_t sigma = text.find(kCapitalSigma);
    append_mapped<false>(out, text.substr(0, sigma));
    if (sigma == std::string_view::npos) return out;
    out.append(kSmallSigma);
    text.remove_prefix(sigma + kCapitalSigma.size());
  }
}

// The mapping of a capital sigma depends on the letters after it, looking past case-ignorable
// scalars (combining marks, apostrophes, full stops). A cut right after a scalar that is neither
// case-ignorable nor a capital sigma hides nothing that any sigma before it would look at.
std::string to_lower_prefix(std::string_view text, std::size_t min_size) {
  std::size_t cut = std::min(text.size(), std::max<std::size_t>(min_size, 16));
  for (;;) {
    while (!is_char_boundary(text, cut)) ++cut;
    while (cut < text.size()) {
      const CodePoint last = decode_before(text, cut);
      if (last.value != 0x03A3 &&
          !u_hasBinaryProperty(static_cast<UChar32>(last.value), UCHAR_CASE_IGNORABLE)) {
        break;
      }
      cut += decode_at(text, cut).size;
    }
    std::string out = to_lower(text.substr(0, cut));
    if (out.size() >= min_size || cut == text.size()) return out;
    cut = std::min(text.size(), cut * 2);
  }
}

}  // namespace corvane::unicode
