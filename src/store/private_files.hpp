// Owner-only files and folders of the private data directory.
//
// Everything the application keeps lives in one data directory: folders with mode 0700, files
// with mode 0600, and no symbolic link is ever followed where a private file or folder is
// expected. Files are opened with O_NOFOLLOW and O_CLOEXEC and checked with fstat on the open
// descriptor, so a link or a special file swapped in after a check is still refused.
//
// Errors are LocalStoreError: UnsafeAudioPath for a refused path (a link, or an existing path of
// the wrong kind), Io for a failure of the file system. Every function is safe to call from any
// thread; none takes a lock of its own.
#pragma once

#include <fcntl.h>

#include <filesystem>
#include <string_view>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"
#include "error.hpp"

namespace corvane::store {

// Makes sure `path` is a directory with mode 0700. A path that exists as a symbolic link
// (examined without following it) is UnsafeAudioPath. Missing directories, the parents included,
// are created with mode 0700 directly (never wider, not even for a moment); an existing directory
// is fine. The directory's own mode is then set to 0700 through a descriptor opened without
// following links. Any other failure, an existing path that is not a directory included, is Io.
expected<void, LocalStoreError> ensure_private_directory(const std::filesystem::path& path);

// Creates `path` and every missing parent, each with mode 0700; existing directories are left as
// they are (links among the parents are followed). Failures are Io with the errno kept.
expected<void, LocalStoreError> create_private_directories(const std::filesystem::path& path);

// Makes sure `path` is a regular file with mode 0600. A path that exists and is not a regular
// file (examined without following links: a symbolic link, dangling or not, or a directory) is
// UnsafeAudioPath. Otherwise the file is opened for writing without following links, created
// with mode 0600 when missing and never truncated, checked with fstat, set to mode 0600 through
// the descriptor and closed. Its contents are left as they are. Other failures are Io.
expected<void, LocalStoreError> ensure_private_file(const std::filesystem::path& path);

// Opens `path` with the open(2) `flags` given (access mode and O_CREAT, O_TRUNC, O_EXCL,
// O_APPEND as needed) plus O_NOFOLLOW and O_CLOEXEC; a created file gets mode 0600. The opened
// object must be a regular file. A symbolic link or a non-regular file is UnsafeAudioPath
// (nothing is created or changed for it except a file that O_CREAT made); other failures are Io.
// Never blocks on a FIFO.
expected<UniqueFd, LocalStoreError> open_regular_file(const std::filesystem::path& path, int flags);

// open_regular_file, then mode 0600 set through the descriptor (an existing file with wider
// permissions becomes private). Use it for every file the application writes.
expected<UniqueFd, LocalStoreError> open_private_file(const std::filesystem::path& path,
                                                      int flags = O_WRONLY | O_CREAT | O_TRUNC);

// Writes all of `bytes` to `fd`, retrying short writes and EINTR. Failures are Io.
expected<void, LocalStoreError> write_all(int fd, std::string_view bytes);

// fsync(2) on the directory itself, after an entry in it was created, renamed or removed.
expected<void, LocalStoreError> fsync_directory(const std::filesystem::path& dir);

// LocalStoreError Io for the current errno, naming the operation and the path for debugging.
LocalStoreError io_error(std::string_view operation, const std::filesystem::path& path);

}  // namespace corvane::store
