// Directory-descriptor file primitives of the model store that never follow symbolic links.
//
// Every name handed to these functions is one path component: a name with "/" or NUL, or "."
// and "..", is refused with model_integrity before any system call. Work happens relative to
// open directory descriptors, so a directory renamed or replaced under the store cannot redirect
// it. I/O errors become ErrorCode values by one rule (`io_error_code`). Safe to call from any
// thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"
#include "error.hpp"

namespace corvane::model_store {

template <class T>
using Result = expected<T, ErrorCode>;

// What makes a verified file or directory recognisable later: any rewrite, rename over it or
// metadata change alters at least one of these.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  std::uint64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

// ENOSPC and EDQUOT are disk_full; ELOOP and ENOTDIR met while opening without following links
// are model_integrity (a link or a file stood where a directory was expected); the rest is
// model_load.
ErrorCode io_error_code(int error_number, bool while_opening);

// The same rule for the errors of the data directory's private-file helpers: a refused path (a
// link, or a path of the wrong kind) is model_integrity.
ErrorCode error_code_of(const LocalStoreError& error, bool while_opening);

// model_integrity for a name that is not one plain path component.
Result<void> check_name(std::string_view name);

// Opens a directory read-only, without following a link at the last component.
Result<UniqueFd> open_dir_path(const std::filesystem::path& path);
Result<UniqueFd> open_dir_nofollow(int dir, std::string_view name);

enum class FileOpen { read, create, create_truncate };
// Opens a file without following links and without blocking (a FIFO cannot stall the store).
// read opens read-only; create opens write-only, creating it with mode 0600 when missing;
// create_truncate also cuts it to length 0. The object must be a regular file with exactly one
// link (else model_integrity); that check happens before any truncation.
Result<UniqueFd> open_file(int dir, std::string_view name, FileOpen mode);

// Whether an entry exists, without following links. Errors other than "not found" are errors.
Result<bool> exists(int dir, std::string_view name);
// Makes a directory with mode 0700 (an existing one is fine) and opens it without following links.
Result<UniqueFd> create_dir(int dir, std::string_view name);
// Renames an entry within one directory.
Result<void> rename_entry(int dir, std::string_view from, std::string_view to);
// The names of all entries but "." and "..", in directory order.
Result<std::vector<std::string>> list_dir(int dir);
// Removes an entry; a directory is emptied first, recursively, through descriptors and without
// following links. A missing entry is success.
Result<void> remove_tree(int dir, std::string_view name);
// model_integrity unless `open_dir` is the directory that `path` (or `name` in `parent`) names
// now: compares device and inode numbers.
Result<void> same_directory(int open_dir, const std::filesystem::path& path);
Result<void> same_directory(int open_dir, int parent, std::string_view name);
// Flushes a file's or a directory's data and metadata to the storage device.
Result<void> flush(int fd);
// The identity of an open file or directory.
Result<FileIdentity> identity_of(int fd);

}  // namespace corvane::model_store
