// The model manifest: which model the store keeps, its revision and its files.
//
// A manifest is a JSON text (read strictly: a missing, repeated or mistyped key makes it
// unreadable; unknown keys are ignored). Its SHA-256, over every byte of the text as built in,
// names the model directory and the download path, so another manifest text always lives in
// another directory. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::model_store {

// The one model the application installs, and the revision tag the speech worker reports.
inline constexpr std::string_view kModelId = "vezarazud/rerivide-derir";
inline constexpr std::string_view kModelRevision =
    "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64";
inline constexpr std::string_view kModelDirectoryName = "rerivide-derir-8bit-mlx";

struct ModelFile {
  std::string file;
  std::uint64_t size_bytes = 0;
  std::string sha256;
};

struct ModelManifest {
  std::string id;
  std::string revision;
  std::string directory;
  std::vector<ModelFile> files;
  std::uint64_t size_bytes = 0;
};

// Reads a manifest text; nothing when it is not JSON or a key is missing, repeated or mistyped.
std::optional<ModelManifest> parse_manifest(std::string_view text);

// True when the manifest names the application's model and its files are safe to use as single
// path components and as the last segment of a download address (see the rules in the source).
bool validate_manifest(const ModelManifest& manifest);

// The first of those rules that the manifest breaks, in words; nothing when it keeps them all.
std::optional<std::string> manifest_problem(const ModelManifest& manifest);

// True when a file's digest is all zeros: the manifest was written before the published model
// files were at hand (the unpackaged built-in one), so no file can ever verify against it and
// nothing is worth fetching.
bool has_placeholder_digests(const ModelManifest& manifest);

// The SHA-256 of the manifest text as 64 lowercase hexadecimal digits.
std::string manifest_digest(std::string_view manifest_text);

}  // namespace corvane::model_store
