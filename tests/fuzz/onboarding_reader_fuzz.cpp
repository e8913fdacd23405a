// The onboarding progress readers: the command argument's reader gives back what was written of
// the progress it read, and the stored value's reader, which never fails, reads its own output
// as the same progress.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_reader.hpp"
#include "fuzz_check.hpp"
#include "settings/onboarding.hpp"

namespace {

corvane::json::Value written_and_read(const corvane::settings::OnboardingProgress& progress) {
  std::string text;
  corvane::settings::write_onboarding_json(progress, text);
  auto value = corvane::json::parse_strict(text);
  FUZZ_CHECK(value.has_value());
  return std::move(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = corvane::json::parse_strict(text);
  if (!value) return 0;

  if (auto argument = deserialize_onboarding_progress(*value)) {
    auto again = deserialize_onboarding_progress(written_and_read(*argument));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *argument);
  }
  const OnboardingProgress stored = read_stored_onboarding(*value);
  FUZZ_CHECK(stored.schema_version == 2);
  FUZZ_CHECK(read_stored_onboarding(written_and_read(stored)) == stored);
  return 0;
}
