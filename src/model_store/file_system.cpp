/*
 * Opens, lists, renames and removes directory entries relative to an open descriptor, and turns
 * each failure into a model store error. Functions that take a name pass it through check_name
 * first, then make the system call, and io_failure translates errno. Descriptors travel in
 * UniqueFd, so an early return closes them. same_directory reopens a path or name and compares it
 * with a descriptor already held, which shows whether the name still leads to the same directory.
 */
#include "model_store/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvane::model_store {
namespace {

// With these flags a link at the last component makes the open fail, with ELOOP or ENOTDIR, and
// io_error_code turns both into model_integrity.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads errno, so it must run directly after the failed call, before anything else can change it.
unexpected<ErrorCode> io_failure(bool while_opening) {
  return unexpected(io_error_code(errno, while_opening));
}

FileIdentity identity_from(const struct stat& st) {
  return FileIdentity{
      static_cast<std::uint64_t>(st.st_dev),        static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
      static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int64_t>(st.st_ctim.tv_nsec),
      static_cast<std::uint64_t>(st.st_size)};
}

Result<UniqueFd> open_dir_at(int dir, const char* name) {
  int fd;
  do {
    fd = ::openat(dir, name, kDirFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_failure(true);
  return UniqueFd(fd);
}

// Inode numbers are unique only within one device, so both numbers are compared. A descriptor that
// cannot be examined counts as a mismatch.
Result<void> same_inode(int a, int b) {
  struct stat sa, sb;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return unexpected(ErrorCode::model_integrity);
  if (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) {
    return unexpected(ErrorCode::model_integrity);
  }
  return {};
}

}  // namespace

ErrorCode io_error_code(int error_number, bool while_opening) {
  if (error_number == ENOSPC || error_number == EDQUOT) return ErrorCode::disk_full;
  // The same number means different things by context: ENOTDIR from an open is model_integrity,
  // from a rename it is model_load.
  if (while_opening && (error_number == ELOOP || error_number == ENOTDIR)) {
    return ErrorCode::model_integrity;
  }
  return ErrorCode::model_load;
}

ErrorCode error_code_of(const LocalStoreError& error, bool while_opening) {
  if (error.kind() == LocalStoreError::Kind::UnsafeAudioPath) return ErrorCode::model_integrity;
  return io_error_code(error.errno_value(), while_opening);
}

Result<void> check_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the searched set. A name such as "a", NUL, "b" would
  // otherwise pass and reach the system call as "a", because c_str() ends there.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return unexpected(ErrorCode::model_integrity);
  }
  return {};
}

// Only the last component is guarded against links; links in earlier components of the path are
// followed.
Result<UniqueFd> open_dir_path(const std::filesystem::path& path) {
  return open_dir_at(AT_FDCWD, path.c_str());
}

Result<UniqueFd> open_dir_nofollow(int dir, std::string_view name) {
  if (auto ok = check_name(name); !ok) return unexpected(ok.error());
  return open_dir_at(dir, std::string(name).c_str());
}

Result<UniqueFd> open_file(int dir, std::string_view name, FileOpen mode) {
  if (auto ok = check_name(name); !ok) return unexpected(ok.error());
  int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  flags |= mode == FileOpen::read ? O_RDONLY : (O_WRONLY | O_CREAT);
  const std::string n(name);
  int fd;
  do {
    fd = ::openat(dir, n.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_failure(true);
  // Owned before the checks below, so a refused file is closed on return.
  UniqueFd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return io_failure(false);
  // With a second hard link, writing through this name would also change the file seen under the
  // other name.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return unexpected(ErrorCode::model_integrity);
  // O_TRUNC in the open flags would have emptied the file before the check above could refuse it.
  if (mode == FileOpen::create_truncate && ::ftruncate(fd, 0) != 0) return io_failure(false);
  return file;
}

Result<bool> exists(int dir, std::string_view name) {
  if (auto ok = check_name(name); !ok) return unexpected(ok.error());
  struct stat st;
  if (::fstatat(dir, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return io_failure(false);
}

Result<UniqueFd> create_dir(int dir, std::string_view name) {
  if (auto ok = check_name(name); !ok) return unexpected(ok.error());
  const std::string n(name);
  // EEXIST says only that something has this name; the open below refuses it if it is a file or a
  // link.
  if (::mkdirat(dir, n.c_str(), 0700) != 0 && errno != EEXIST) return io_failure(false);
  return open_dir_at(dir, n.c_str());
}

Result<void> rename_entry(int dir, std::string_view from, std::string_view to) {
  if (auto ok = check_name(from); !ok) return ok;
  if (auto ok = check_name(to); !ok) return ok;
  // An existing file or empty directory at the new name is replaced, while a directory with
  // entries makes the rename fail.
  if (::renameat(dir, std::string(from).c_str(), dir, std::string(to).c_str()) != 0) {
    return io_failure(false);
  }
  return {};
}

Result<std::vector<std::string>> list_dir(int dir) {
  // A descriptor of its own, so the listing position of `dir` is never shared.
  auto own = open_dir_at(dir, ".");
  if (!own) return unexpected(own.error());
  DIR* stream = ::fdopendir(own->get());
  // On failure the descriptor still belongs to `own`, which closes it; release comes only after
  // success, so it is closed exactly once.
  if (!stream) return io_failure(false);
  own->release();  // the stream owns the descriptor now
  std::vector<std::string> names;
  for (;;) {
    // readdir answers null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) break;
    const std::string_view n(entry->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  // Saved first, since closedir may overwrite errno.
  const int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) return unexpected(io_error_code(read_error, false));
  return names;
}

Result<void> remove_tree(int dir, std::string_view name) {
  if (auto ok = check_name(name); !ok) return ok;
  const std::string n(name);
  struct stat st;
  if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return io_failure(false);
  }
  if (S_ISDIR(st.st_mode)) {
    auto child = open_dir_at(dir, n.c_str());
    if (!child) return unexpected(child.error());
    auto names = list_dir(child->get());
    if (!names) return unexpected(names.error());
    // The names were collected before the first removal, so deleting does not disturb a running
    // listing. Each level of nesting keeps one descriptor open, and the first failure stops the
    // removal with the rest left in place.
    for (const auto& entry : *names) {
      if (auto removed = remove_tree(child->get(), entry); !removed) return removed;
    }
    if (::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return io_failure(false);
    return {};
  }
  if (::unlinkat(dir, n.c_str(), 0) != 0 && errno != ENOENT) return io_failure(false);
  return {};
}

Result<void> same_directory(int open_dir, const std::filesystem::path& path) {
  auto other = open_dir_path(path);
  // Whatever the reason for the failed open, the directory can no longer be confirmed under that
  // path, so the error is not passed on.
  if (!other) return unexpected(ErrorCode::model_integrity);
  return same_inode(open_dir, other->get());
}

Result<void> same_directory(int open_dir, int parent, std::string_view name) {
  auto other = open_dir_nofollow(parent, name);
  if (!other) return unexpected(ErrorCode::model_integrity);
  return same_inode(open_dir, other->get());
}

Result<void> flush(int fd) {
  // Linux has no F_FULLFSYNC; fsync asks the device to persist its cache as well.
  if (::fsync(fd) != 0) return io_failure(false);
  return {};
}

Result<FileIdentity> identity_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return io_failure(false);
  return identity_from(st);
}

}  // namespace corvane::model_store
