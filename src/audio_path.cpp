/*
 * Decides whether a path may be used by resolving the data directory and the path's parent on
 * disk, matching their leading components, then checking the last component itself for a link.
 */
#include "audio_path.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace corvane {
namespace {

bool holds_nul(const std::filesystem::path& p) {
  return p.native().find('\0') != std::string::npos;
}

}  // namespace

expected<void, LocalStoreError> resolve_audio_path(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (holds_nul(data_dir) || holds_nul(path))
    return unexpected(LocalStoreError::unsafe_audio_path());
  std::error_code ec;
  fs::path canonical_dir = fs::canonical(data_dir, ec);
  if (ec) return unexpected(LocalStoreError::io(ec.value(), "data directory: " + ec.message()));
  // "/a/b/" names the directory b: look at its parent, not at the empty last component.
  fs::path named = path.has_filename() ? path : path.parent_path();
  // A bare name such as "x.wav" has no parent, and "/" is its own parent; both are refused.
  if (!named.has_parent_path() || named.parent_path() == named) {
    return unexpected(LocalStoreError::unsafe_audio_path());
  }
  fs::path canonical_parent = fs::canonical(named.parent_path(), ec);
  if (ec) return unexpected(LocalStoreError::io(ec.value(), "audio path parent: " + ec.message()));
  // Whole components are compared, so "/data-old" does not pass for "/data" as a string prefix
  // would. A parent above the directory also stops short of dir_end.
  auto [dir_end, parent_end] = std::mismatch(canonical_dir.begin(), canonical_dir.end(),
                                             canonical_parent.begin(), canonical_parent.end());
  if (dir_end != canonical_dir.end()) return unexpected(LocalStoreError::unsafe_audio_path());
  struct stat st {};
  // A failed lstat, as for a file not yet created, counts as no link.
  if (::lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return unexpected(LocalStoreError::unsafe_audio_path());
  }
  return {};
}

}  // namespace corvane
