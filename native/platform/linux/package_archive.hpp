// Unpacking an update package: a tar archive, gzip-compressed or not, read with libarchive.
//
// Only plain directories and regular files are unpacked. The whole package is refused when an
// entry has an absolute path or a ".." component, is a symbolic or hard link or anything else
// than a file or directory, carries a set-user-id or set-group-id bit, or names a file twice.
// Files are created exclusively, never through a link, with the entry's permission bits. Safe to
// call from any thread, for different destinations.
#pragma once

#include <filesystem>
#include <string>

#include "base/expected.hpp"

namespace corvane::platform {

// Unpacks `archive` into `destination`, which must not exist and is created (mode 0755). On
// failure nothing of the destination is left behind; the error names the entry and what is
// wrong with it, or the archive's read error.
expected<void, std::string> unpack_package(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination);

}  // namespace corvane::platform
