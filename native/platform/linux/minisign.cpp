/*
 * Parses minisign key and signature texts into fixed-size fields and checks a file against them
 * with libsodium. Both parsers split the text into lines, decode the base64 ones to an exact
 * length and cut the bytes at fixed offsets, so the verifying functions do no parsing. Checking a
 * file starts with the key id and the trusted comment, and only then opens the file and verifies
 * its hash or its bytes. That first step also starts libsodium, which the hashing after it relies
 * on.
 */
#include "platform/linux/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/base64.hpp"
#include "base/unique_fd.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The file's lines without their line ends (LF or CRLF); a last line without an end counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": the line
  // end after "b" adds no empty third line, while an empty line in the middle is kept.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Gives nothing when the line does not decode or does not hold exactly `size` bytes. The exact
// length is what lets the parsers cut the result at fixed offsets without further checks.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
  // Base64 turns four characters into at most three bytes, so the line's own length is room
  // enough: a key line of 56 characters decodes to 42 bytes.
  std::string out(line.size(), '\0');
  auto decoded = base64::decode(line, out.data());
  if (!decoded || *decoded != size) return std::nullopt;
  out.resize(*decoded);
  return out;
}

// Copies N bytes without a length check, so `from` must hold at least N; the sizes the parsers
// pass to decode_line see to that.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

// sodium_init gives 0 the first time, 1 when the library is already up and -1 on failure, so
// calling this before every check is fine.
bool init_sodium() { return sodium_init() >= 0; }

// Serves the legacy form, whose signature covers the file's bytes themselves and needs them in one
// piece.
expected<std::vector<unsigned char>, std::string> read_all(int fd, const std::string& name) {
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected("cannot read " + name + ": " + std::strerror(errno));
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

// Hashes in pieces of up to 64 KiB, so memory use does not grow with the file. The null key
// selects the unkeyed hash, and the output length of 64 must be the same at init and at final.
expected<std::array<unsigned char, 64>, std::string> blake2b_of(int fd, const std::string& name) {
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, 64);
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected("cannot read " + name + ": " + std::strerror(errno));
    if (n == 0) break;
    crypto_generichash_blake2b_update(&state, buffer, static_cast<std::size_t>(n));
  }
  std::array<unsigned char, 64> hash{};
  crypto_generichash_blake2b_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return unexpected(std::string("the public key is not a minisign public-key file"));
  }
  // 42 bytes: "Ed" at 0, the key id at 2 to 9 and the key at 10 to 41.
  auto raw = decode_line(lines[1], 2 + 8 + 32);
  if (!raw || raw->substr(0, 2) != "Ed") {
    return unexpected(std::string("the public key's key line is malformed"));
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  // Lines beyond the fourth are ignored, and the untrusted comment is checked for its prefix but
  // not kept.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return unexpected(std::string("the signature is not a minisign signature file"));
  }
  // 74 bytes: the form at 0 and 1, the key id at 2 to 9 and the signature at 10 to 73.
  auto raw = decode_line(lines[1], 2 + 8 + 64);
  if (!raw || (raw->substr(0, 2) != "ED" && raw->substr(0, 2) != "Ed")) {
    return unexpected(std::string("the signature line is malformed"));
  }
  auto global = decode_line(lines[3], 64);
  if (!global) return unexpected(std::string("the trusted comment's signature is malformed"));
  MinisignSignature signature;
  signature.prehashed = raw->substr(0, 2) == "ED";
  copy_bytes(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*raw).substr(10, 64));
  // The global signature covers only the text behind the prefix, so keeping the prefix would make
  // verify_minisign_comment fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

expected<void, std::string> verify_minisign_comment(const MinisignPublicKey& key,
                                                    const MinisignSignature& signature) {
  if (!init_sodium()) return unexpected(std::string("the signature library cannot start"));
  // Compared first, so that a wrong key gets its own message and not that of a failed signature.
  if (signature.key_id != key.key_id) {
    return unexpected(std::string("the signature was made with another key"));
  }
  // The signed message is the 64 raw signature bytes followed by the comment, in that order; a
  // comment of 20 bytes makes 84.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return unexpected(std::string("the trusted comment's signature does not verify"));
  }
  return {};
}

expected<void, std::string> verify_minisign_file(const std::filesystem::path& path,
                                                 const MinisignPublicKey& key,
                                                 const MinisignSignature& signature) {
  if (auto comment = verify_minisign_comment(key, signature); !comment) return comment;
  const std::string name = path.filename().string();
  // The type is checked on the open descriptor and the same descriptor is read below, so both
  // concern one file even if the path changes meanwhile. O_NOFOLLOW makes the open fail when the
  // last component is a symbolic link.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return unexpected("cannot open " + name + " as a regular file");
  }
  int verified = -1;
  if (signature.prehashed) {
    auto hash = blake2b_of(fd.get(), name);
    if (!hash) return unexpected(hash.error());
    // For this form the 64-byte hash is itself the signed message.
    verified = crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(),
                                           key.key.data());
  } else {
    auto bytes = read_all(fd.get(), name);
    if (!bytes) return unexpected(bytes.error());
    verified = crypto_sign_verify_detached(signature.signature.data(), bytes->data(), bytes->size(),
                                           key.key.data());
  }
  if (verified != 0) return unexpected(std::string("the signature does not match the file"));
  return {};
}

}  // namespace corvane::platform
