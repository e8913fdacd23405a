/*
 * Opens the path once and does the type check, the size check and the reads on that one
 * descriptor, so replacing the path afterwards cannot change which file is read. Refusals come
 * before any byte is read.
 */
#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.hpp"

namespace corvane::files {

expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t limit) {
  const auto failed = [&](const char* what) {
    return unexpected(what + (" " + path.string()) + ": " + std::strerror(errno));
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return failed("cannot open");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed("cannot stat");
  if (!S_ISREG(st.st_mode)) return unexpected(path.string() + " is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return unexpected(path.string() + " is larger than expected");
  }
  std::string bytes;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("cannot read");
    if (n == 0) return bytes;
    // The size from fstat is only a first check, since the file may grow while it is read: with a
    // limit of 10, 8 bytes held plus 3 new ones is refused, 8 plus 2 passes.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      return unexpected(path.string() + " is larger than expected");
    }
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace corvane::files
