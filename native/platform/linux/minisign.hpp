// Minisign signatures over Ed25519 (libsodium): the public-key file, the signature file and the
// check of a file against both.
//
// A signature is accepted only when its key id is the key's, its signature verifies over the
// file (a BLAKE2b-512 hash of it for the prehashed form "ED", the bytes themselves for the legacy
// form "Ed") and the global signature verifies over the signature and the trusted comment, so
// that the comment cannot be swapped either. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace corvane::platform {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the two-line public-key file (an untrusted comment, then the base64 key line). The
// error says what is malformed.
expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);

// Reads the four-line signature file: untrusted comment, signature line, trusted comment,
// global signature line.
expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Checks that the signature was made with the key and that its trusted comment is the one that
// was signed, without the file: what the comment says can be trusted before the file is fetched.
// The error is "the signature was made with another key" or "the trusted comment's signature does
// not verify".
expected<void, std::string> verify_minisign_comment(const MinisignPublicKey& key,
                                                    const MinisignSignature& signature);

// Checks the file at `path` against the signature and the key, the trusted comment included;
// reads it once (the legacy form holds it in memory, as minisign itself does). The error names
// the check that failed: those of verify_minisign_comment, "the signature does not match the
// file", or a read error.
expected<void, std::string> verify_minisign_file(const std::filesystem::path& path,
                                                 const MinisignPublicKey& key,
                                                 const MinisignSignature& signature);

}  // namespace corvane::platform
