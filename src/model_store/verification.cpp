/*
 * Decides whether a model directory matches its manifest, and clears away what cannot become one.
 * Verification sets the hashing between two identity snapshots: file_identities lists the
 * directory and checks each entry, verify_file_sha256 hashes each file through one descriptor with
 * its own before and after check, and a second snapshot must equal the first. The cleanup
 * functions work from the names in a fresh listing and stop at the first error. No state is kept
 * between calls; everything is reached through the directory descriptor passed in.
 */
#include "model_store/verification.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "model_store/ascii.hpp"
#include "model_store/sha256.hpp"

namespace corvane::model_store {
namespace {

constexpr std::size_t kChunkBytes = 65536;

const ModelFile* find_file(const ModelManifest& manifest, std::string_view name) {
  for (const auto& file : manifest.files) {
    if (file.file == name) return &file;
  }
  return nullptr;
}

}  // namespace

bool is_digest_name(std::string_view name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), is_hex_digit);
}

// A bare prefix does not count: the rest must be a full digest name, so a match is 9 + 64 = 73
// characters for ".staging-" and 74 for ".replaced-".
bool is_leftover_name(std::string_view name) {
  for (std::string_view prefix : {std::string_view(".staging-"), std::string_view(".replaced-")}) {
    if (name.starts_with(prefix) && is_digest_name(name.substr(prefix.size()))) return true;
  }
  return false;
}

Result<std::vector<FileIdentity>> file_identities(int dir, const ModelManifest& manifest) {
  auto names = list_dir(dir);
  if (!names) return unexpected(names.error());
  // Equal counts, together with each manifest name being found below, rule out extra entries as
  // long as the manifest names no file twice.
  if (names->size() != manifest.files.size()) return unexpected(ErrorCode::model_integrity);
  std::vector<FileIdentity> identities;
  auto own = identity_of(dir);
  if (!own) return unexpected(own.error());
  // The directory comes first, so manifest file i is at index i + 1.
  identities.push_back(*own);
  for (const auto& file : manifest.files) {
    if (std::find(names->begin(), names->end(), file.file) == names->end()) {
      return unexpected(ErrorCode::model_integrity);
    }
    auto fd = open_file(dir, file.file, FileOpen::read);
    if (!fd) return unexpected(fd.error());
    auto identity = identity_of(fd->get());
    if (!identity) return unexpected(identity.error());
    if (identity->size != file.size_bytes) return unexpected(ErrorCode::model_integrity);
    identities.push_back(*identity);
  }
  return identities;
}

Result<void> verify_file_sha256(int dir, const ModelFile& file, const HashObserver& observer) {
  auto fd = open_file(dir, file.file, FileOpen::read);
  if (!fd) return unexpected(fd.error());
  auto before = identity_of(fd->get());
  if (!before) return unexpected(before.error());
  if (before->size != file.size_bytes) return unexpected(ErrorCode::model_integrity);

  Sha256 hash;
  std::vector<char> buffer(kChunkBytes);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(io_error_code(errno, false));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // A file that grows while it is read ends here, rather than being read for as long as it
    // grows; one that shrank is caught after the loop.
    if (total > file.size_bytes) return unexpected(ErrorCode::model_integrity);
    hash.update(buffer.data(), static_cast<std::size_t>(n));
    if (observer) observer(total);
  }
  if (total != file.size_bytes) return unexpected(ErrorCode::model_integrity);
  if (hash.finish_hex() != ascii_lowercase(file.sha256))
    return unexpected(ErrorCode::model_integrity);

  // The same descriptor is asked again, so this notices a change to the opened file; a name that
  // now leads to another file is left to the second file_identities in verify_model_dir.
  auto after = identity_of(fd->get());
  if (!after) return unexpected(after.error());
  if (!(*after == *before)) return unexpected(ErrorCode::model_integrity);
  return {};
}

Result<std::vector<FileIdentity>> verify_model_dir(int dir, const ModelManifest& manifest,
                                                   const HashObserver& observer) {
  // Finds wrong names and sizes before any hashing is paid for.
  auto before = file_identities(dir, manifest);
  if (!before) return unexpected(before.error());
  for (const auto& file : manifest.files) {
    if (auto ok = verify_file_sha256(dir, file, observer); !ok) return unexpected(ok.error());
  }
  auto after = file_identities(dir, manifest);
  if (!after) return unexpected(after.error());
  if (*after != *before) return unexpected(ErrorCode::model_integrity);
  return after;
}

Result<void> clean_staging(int staging_dir, const ModelManifest& manifest) {
  auto names = list_dir(staging_dir);
  if (!names) return unexpected(names.error());
  for (const auto& name : *names) {
    const ModelFile* file = find_file(manifest, name);
    bool keep = false;
    if (file) {
      // A directory, a link or a hard-linked file under a manifest name can never become a
      // valid staged file: remove it rather than fail every later installation on it.
      struct stat st;
      if (::fstatat(staging_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since the listing, so there is nothing left to remove.
        if (errno == ENOENT) continue;
        return unexpected(io_error_code(errno, false));
      }
      // A complete file is kept as well as a partial one: with a manifest size of 1000, files of
      // 400 and 1000 bytes stay and one of 1001 goes.
      keep = S_ISREG(st.st_mode) && st.st_nlink == 1 &&
             static_cast<std::uint64_t>(st.st_size) <= file->size_bytes;
    }
    if (!keep) {
      if (auto removed = remove_tree(staging_dir, name); !removed) return removed;
    }
  }
  return {};
}

Result<void> remove_leftover_dirs(int models_root, std::optional<std::string_view> keep) {
  auto names = list_dir(models_root);
  if (!names) return unexpected(names.error());
  for (const auto& name : *names) {
    if (!is_leftover_name(name) || (keep && name == *keep)) continue;
    if (auto removed = remove_tree(models_root, name); !removed) return removed;
  }
  return {};
}

}  // namespace corvane::model_store
