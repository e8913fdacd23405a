/*
 * Tests for and produces NFC through ICU's shared normalizer, reading the UTF-8 bytes directly.
 * Neither function reports an ICU error: the check then answers false and the conversion hands
 * back a copy of its input.
 */
#include "unicode/normalization.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

namespace corvane::unicode {
namespace {

// The instance is owned by ICU and lives as long as the process.
const icu::Normalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? instance : nullptr;
}

// ICU takes 32-bit lengths, so a text must stay under 2 GiB.
icu::StringPiece piece(std::string_view text) {
  return {text.data(), static_cast<int32_t>(text.size())};
}

}  // namespace

bool is_nfc(std::string_view text) {
  const icu::Normalizer2* normalizer = nfc();
  UErrorCode status = U_ZERO_ERROR;
  return normalizer != nullptr && normalizer->isNormalizedUTF8(piece(text), status) &&
         U_SUCCESS(status);
}

std::string to_nfc(std::string_view text) {
  const icu::Normalizer2* normalizer = nfc();
  if (normalizer == nullptr) return std::string(text);
  std::string out;
  // The size is only a capacity hint; the sink appends to `out` as ICU produces bytes.
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  normalizer->normalizeUTF8(0, piece(text), sink, nullptr, status);
  return U_SUCCESS(status) ? out : std::string(text);
}

}  // namespace corvane::unicode
