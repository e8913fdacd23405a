// The model store's manifest: an accepted manifest that validates names only files that are
// single safe path components whose sizes add up, and the validation and its reason in words
// always agree; the
// digest that names the model directory is 64 lowercase hexadecimal digits for any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "model_store/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::model_store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string digest = manifest_digest(text);
  FUZZ_CHECK(digest.size() == 64);
  FUZZ_CHECK(digest.find_first_not_of("0123456789abcdef") == std::string::npos);

  auto manifest = parse_manifest(text);
  if (!manifest) return 0;
  const bool valid = validate_manifest(*manifest);
  const auto problem = manifest_problem(*manifest);
  FUZZ_CHECK(valid == !problem.has_value());
  if (problem) FUZZ_CHECK(!problem->empty());
  if (!valid) return 0;
  FUZZ_CHECK(!manifest->files.empty());
  FUZZ_CHECK(manifest->directory == kModelDirectoryName);
  std::uint64_t total = 0;
  for (const ModelFile& file : manifest->files) {
    FUZZ_CHECK(!file.file.empty() && file.file != "." && file.file != "..");
    FUZZ_CHECK(file.file.find('/') == std::string::npos);
    FUZZ_CHECK(file.file.find('\0') == std::string::npos);
    FUZZ_CHECK(file.sha256.size() == 64);
    total += file.size_bytes;
  }
  FUZZ_CHECK(total == manifest->size_bytes);
  return 0;
}
