// The settings record's reader: a text it accepts writes back as a text that reads as the same
// record, and writing that record again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "settings/app_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = read_app_settings_json(text);
  if (!settings) return 0;
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  std::string written;
  write_app_settings_json(*settings, written);
  auto again = read_app_settings_json(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *settings);
  std::string rewritten;
  write_app_settings_json(*again, rewritten);
  FUZZ_CHECK(rewritten == written);
  return 0;
}
