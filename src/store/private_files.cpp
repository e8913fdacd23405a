/*
 * Creates, opens and tightens files and directories through POSIX calls and returns each failed
 * system call as a LocalStoreError value. The ensure functions first look at the name with
 * lstat_existing, then open the object and set its mode through the descriptor. The file functions
 * stack: ensure_private_file calls open_private_file, which calls open_regular_file. UniqueFd owns
 * each descriptor opened here until it is closed or handed to the caller. Errors travel through
 * errno, so io_error has to run directly after the call that failed.
 */
#include "store/private_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvane::store {
namespace {

// The umask can only take bits away from this mode at mkdir, so a new directory is never wider
// than 0700.
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

// lstat that tells "absent" apart from a failure: true when the path exists.
expected<bool, LocalStoreError> lstat_existing(const std::filesystem::path& path, struct stat& st) {
  if (::lstat(path.c_str(), &st) == 0) return true;
  // `st` is not filled in this case, so callers test the returned bool before they read it.
  if (errno == ENOENT) return false;
  return unexpected(io_error("lstat", path));
}

}  // namespace

LocalStoreError io_error(std::string_view operation, const std::filesystem::path& path) {
  // Saved first, because building the string below may allocate and change errno.
  int e = errno;
  std::string detail(operation);
  detail += " ";
  detail += path.native();
  detail += ": ";
  detail += std::strerror(e);
  return LocalStoreError::io(e, std::move(detail));
}

expected<void, LocalStoreError> create_private_directories(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  // "/a/b" iterates as "/", "a", "b": the prefix grows to "/", "/a", "/a/b", and mkdir runs for
  // the last two. A trailing slash yields an empty last part, which is skipped.
  for (const auto& part : path) {
    prefix /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(prefix.c_str(), kPrivateDirectoryMode) != 0 && errno != EEXIST) {
      return unexpected(io_error("mkdir", prefix));
    }
  }
  return {};
}

expected<void, LocalStoreError> ensure_private_directory(const std::filesystem::path& path) {
  struct stat st {};
  auto exists = lstat_existing(path, st);
  if (!exists) return unexpected(exists.error());
  // A regular file passes this test and fails at the open below, where O_DIRECTORY demands a
  // directory.
  if (*exists && S_ISLNK(st.st_mode)) return unexpected(LocalStoreError::unsafe_audio_path());
  if (!*exists) {
    if (auto made = create_private_directories(path); !made) return made;
  }
  // The mode is set through a descriptor opened without following links: a link swapped in
  // after the check above is refused instead of changing the mode of whatever it points to.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return unexpected(LocalStoreError::unsafe_audio_path());
    return unexpected(io_error("open directory", path));
  }
  // Also restores bits the umask removed: with umask 0277, mkdir leaves 0500 and this makes it
  // 0700.
  if (::fchmod(fd.get(), kPrivateDirectoryMode) != 0) return unexpected(io_error("fchmod", path));
  return {};
}

expected<UniqueFd, LocalStoreError> open_regular_file(const std::filesystem::path& path,
                                                      int flags) {
  // O_NONBLOCK keeps a FIFO swapped in for the file from blocking the open; it is cleared again
  // once the descriptor is known to be a regular file.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kPrivateFileMode));
  if (!fd) {
    if (errno == ELOOP) return unexpected(LocalStoreError::unsafe_audio_path());
    // ENXIO is what a FIFO without a reader answers to a non-blocking write-only open, EISDIR what
    // a directory answers to an open for writing.
    if (errno == ENXIO || errno == EISDIR) return unexpected(LocalStoreError::unsafe_audio_path());
    return unexpected(io_error("open", path));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(io_error("fstat", path));
  // Catches what open accepts, such as a directory or a FIFO opened read-only.
  if (!S_ISREG(st.st_mode)) return unexpected(LocalStoreError::unsafe_audio_path());
  // F_SETFL replaces the whole set of status flags, so the current ones are read first; a caller's
  // O_APPEND survives.
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) {
    return unexpected(io_error("fcntl", path));
  }
  return fd;
}

expected<UniqueFd, LocalStoreError> open_private_file(const std::filesystem::path& path,
                                                      int flags) {
  auto fd = open_regular_file(path, flags);
  if (!fd) return fd;
  // The mode given to open counts only for a file it creates; an existing 0644 file becomes 0600
  // here.
  if (::fchmod(fd->get(), kPrivateFileMode) != 0) return unexpected(io_error("fchmod", path));
  return fd;
}

expected<void, LocalStoreError> ensure_private_file(const std::filesystem::path& path) {
  struct stat st {};
  auto exists = lstat_existing(path, st);
  if (!exists) return unexpected(exists.error());
  if (*exists && !S_ISREG(st.st_mode)) return unexpected(LocalStoreError::unsafe_audio_path());
  // The flags are spelled out because the default ones include O_TRUNC, which would empty an
  // existing file.
  auto fd = open_private_file(path, O_WRONLY | O_CREAT);
  if (!fd) return unexpected(fd.error());
  return {};
}

expected<void, LocalStoreError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted call wrote nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      int e = errno;
      return unexpected(LocalStoreError::io(e, std::string("write: ") + std::strerror(e)));
    }
    // If 4 of 10 bytes were taken, the view shrinks to the last 6 and the loop goes on. After an
    // error, earlier pieces may already be in the file.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

expected<void, LocalStoreError> fsync_directory(const std::filesystem::path& dir) {
  // Unlike the private openers, this one follows a link at `dir`.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return unexpected(io_error("open directory", dir));
  if (::fsync(fd.get()) != 0) return unexpected(io_error("fsync", dir));
  return {};
}

}  // namespace corvane::store
