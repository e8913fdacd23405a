// The dictionary's page cursor, which the page hands back as it got it (or not): a text it
// accepts is exactly the encoding of the cursor read from it, or an equivalent one that encodes
// back to a cursor reading the same; its base64 layer accepts only the one canonical form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary/cursor.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::dictionary;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto bytes = base64url_decode(text)) {
    FUZZ_CHECK(base64url_encode(*bytes) == text);
  }
  // The input's bytes as a payload always survive the outer form.
  const std::string encoded = base64url_encode(text);
  auto decoded = base64url_decode(encoded);
  FUZZ_CHECK(decoded && *decoded == text);

  auto cursor = decode_cursor(text);
  if (!cursor) return 0;
  FUZZ_CHECK(base64url_decode(text).has_value());
  const std::string again = encode_cursor(*cursor);
  auto reread = decode_cursor(again);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(*reread == *cursor);
  FUZZ_CHECK(encode_cursor(*reread) == again);
  return 0;
}
