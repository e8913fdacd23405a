// The update manifest's reader and the versions it reads: an accepted manifest offers a
// semantic version, an HTTPS package and a positive size if any; the version order is a total
// order on whatever parses; an update is always newer; a version or platform read from a
// signature's trusted comment is one of its fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/linux/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto offer = read_update_manifest(text, "linux-x86_64")) {
    FUZZ_CHECK(parse_semantic_version(offer->version).has_value());
    FUZZ_CHECK(offer->package_url.starts_with("https://"));
    FUZZ_CHECK(!offer->size || *offer->size > 0);
  } else {
    FUZZ_CHECK(!offer.error().empty());
  }

  // The input's first line and the rest as two versions.
  const std::size_t cut = text.find('\n');
  const std::string_view first = text.substr(0, cut);
  const std::string_view second = cut == std::string_view::npos ? "" : text.substr(cut + 1);
  auto a = parse_semantic_version(first);
  auto b = parse_semantic_version(second);
  const auto release = *parse_semantic_version("1.0.0");
  for (const auto& v : {a, b}) {
    if (!v) continue;
    FUZZ_CHECK(compare_versions(*v, *v) == 0);
    FUZZ_CHECK(compare_versions(*v, release) == -compare_versions(release, *v));
    FUZZ_CHECK(!is_update_of(*v, *v));
  }
  if (a && b) {
    const int ab = compare_versions(*a, *b);
    FUZZ_CHECK(ab >= -1 && ab <= 1);
    FUZZ_CHECK(ab == -compare_versions(*b, *a));
    if (is_update_of(*a, *b)) FUZZ_CHECK(ab > 0 && !is_update_of(*b, *a));
    // Transitivity through the fixed release.
    if (ab < 0 && compare_versions(*b, release) < 0) FUZZ_CHECK(compare_versions(*a, release) < 0);
  }

  if (auto version = signed_package_version(text)) {
    FUZZ_CHECK(parse_semantic_version(*version).has_value());
    const std::string fields = "\t" + std::string(text) + "\t";
    FUZZ_CHECK(fields.find("\tversion:" + *version + "\t") != std::string::npos);
  }
  if (auto platform = signed_package_platform(text)) {
    FUZZ_CHECK(!platform->empty());
    const std::string fields = "\t" + std::string(text) + "\t";
    FUZZ_CHECK(fields.find("\tplatform:" + *platform + "\t") != std::string::npos);
  }
  return 0;
}
