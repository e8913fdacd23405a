// The minisign public-key and signature readers on any text: what they accept has the right
// algorithm and lengths and a one-line trusted comment, and a signature checked against a key
// that did not make it is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/linux/minisign.hpp"
#include "platform/linux/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto key = parse_minisign_public_key(text);
  if (!key) FUZZ_CHECK(!key.error().empty());

  auto signature = parse_minisign_signature(text);
  if (!signature) {
    FUZZ_CHECK(!signature.error().empty());
    return 0;
  }
  FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
  FUZZ_CHECK(text.find("trusted comment: " + signature->trusted_comment) != std::string_view::npos);
  if (auto version = signed_package_version(signature->trusted_comment)) {
    FUZZ_CHECK(parse_semantic_version(*version).has_value());
  }

  // A key of zeros with the signature's own key id: nothing made with it, so nothing verifies.
  MinisignPublicKey zeros;
  zeros.key_id = signature->key_id;
  FUZZ_CHECK(!verify_minisign_comment(zeros, *signature));
  MinisignPublicKey other;
  other.key_id = signature->key_id;
  other.key_id[0] ^= 1;
  auto refused = verify_minisign_comment(other, *signature);
  FUZZ_CHECK(!refused && refused.error() == "the signature was made with another key");
  if (key) (void)verify_minisign_comment(*key, *signature);
  return 0;
}
