/*
 * Turns manifest text into a ModelManifest and decides whether the store may use it. Parsing
 * checks only shape: parse_manifest needs each top-level key and hands every list entry to
 * parse_file. Meaning is checked apart by manifest_problem, which compares the identity with the
 * fixed constants and then walks the files once; validate_manifest reduces that walk to yes or no.
 * The order is parse, validate, then has_placeholder_digests, which expects digests of the
 * validated form.
 */
#include "model_store/manifest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/json_reader.hpp"
#include "model_store/ascii.hpp"
#include "model_store/sha256.hpp"

namespace corvane::model_store {
namespace {

std::optional<ModelFile> parse_file(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto file = json::get_string(value, "file");
  auto size = json::get_uint64(value, "sizeBytes");
  auto sha = json::get_string(value, "sha256");
  if (!file || !size || !sha) return std::nullopt;
  return ModelFile{std::move(*file), *size, std::move(*sha)};
}

// One normal path component that is also harmless as the last segment of an address: no
// separators, no "." or "..", no escape, query or fragment characters, printable ASCII only.
bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // The cast makes high bytes read as 128 to 255 even where char is signed: 0xC3 becomes 195 and
    // the upper bound refuses it. Space (32) passes, DEL (127) does not.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) return false;
    if (c == '/' || c == '\\' || c == '%' || c == '?' || c == '#') return false;
  }
  return true;
}

}  // namespace

std::optional<ModelManifest> parse_manifest(std::string_view text) {
  auto root = json::parse_strict(text);
  if (!root || !root->is_object()) return std::nullopt;
  ModelManifest manifest;
  auto id = json::get_string(*root, "id");
  auto revision = json::get_string(*root, "revision");
  auto directory = json::get_string(*root, "directory");
  auto size = json::get_uint64(*root, "sizeBytes");
  auto files = root->find("files");
  if (!id || !revision || !directory || !size || files == root->end() || !files->is_array()) {
    return std::nullopt;
  }
  manifest.id = std::move(*id);
  manifest.revision = std::move(*revision);
  manifest.directory = std::move(*directory);
  manifest.size_bytes = *size;
  for (const auto& entry : *files) {
    auto file = parse_file(entry);
    // One bad entry voids the whole manifest, so a caller never gets a shortened file list.
    if (!file) return std::nullopt;
    manifest.files.push_back(std::move(*file));
  }
  return manifest;
}

std::optional<std::string> manifest_problem(const ModelManifest& manifest) {
  if (manifest.id != kModelId) return "\"id\" is not \"" + std::string(kModelId) + "\"";
  if (manifest.revision != kModelRevision) {
    return "\"revision\" is not \"" + std::string(kModelRevision) + "\"";
  }
  if (manifest.directory != kModelDirectoryName) {
    return "\"directory\" is not \"" + std::string(kModelDirectoryName) + "\"";
  }
  if (manifest.files.empty()) return std::string("\"files\" is empty");
  std::set<std::string> lowered_names;
  std::uint64_t total = 0;
  for (const auto& file : manifest.files) {
    const std::string named = "file \"" + file.file + "\": ";
    if (!is_safe_file_name(file.file)) return named + "not a safe single file name";
    if (file.sha256.size() != 64 ||
        !std::all_of(file.sha256.begin(), file.sha256.end(), is_hex_digit)) {
      return named + "\"sha256\" is not 64 hexadecimal digits";
    }
    // Names that differ only in case would collide on case-insensitive file systems.
    if (!lowered_names.insert(ascii_lowercase(file.file)).second) {
      return named + "named twice (letter case aside)";
    }
    // Compares with the room left, because total + size could wrap around: with total at
    // UINT64_MAX - 10, a file of 10 bytes still fits and one of 11 is reported.
    if (file.size_bytes > UINT64_MAX - total) return named + "the sizes overflow";
    total += file.size_bytes;
  }
  // Files of 300 and 200 bytes need a stated 500. ModelStore uses size_bytes as its progress
  // total, which therefore matches the sum of the files.
  if (total != manifest.size_bytes) {
    return "\"sizeBytes\" is " + std::to_string(manifest.size_bytes) + " but the files add up to " +
           std::to_string(total);
  }
  return std::nullopt;
}

bool validate_manifest(const ModelManifest& manifest) { return !manifest_problem(manifest); }

// One all-zero digest is enough. Such digests pass manifest_problem, since zeros are hexadecimal
// digits, so has_source() needs this separate test.
bool has_placeholder_digests(const ModelManifest& manifest) {
  return std::any_of(manifest.files.begin(), manifest.files.end(), [](const ModelFile& f) {
    return f.sha256.find_first_not_of('0') == std::string::npos;
  });
}

std::string manifest_digest(std::string_view manifest_text) { return sha256_hex(manifest_text); }

}  // namespace corvane::model_store
