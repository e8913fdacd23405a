// The strict JSON reader: what it accepts holds no raw NUL, reads the same through the general
// reader, and writing then reading it gives the same value back.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_reader.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = corvane::json::parse_strict(text);
  if (!value) return 0;
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  // A second reading: the general reader (no duplicate keys can be left once the strict one
  // accepted) finds the same value.
  auto general = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!general.is_discarded());
  FUZZ_CHECK(general == *value);
  const std::string written = value->dump();
  auto again = corvane::json::parse_strict(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *value);
  FUZZ_CHECK(again->dump() == written);
  return 0;
}
