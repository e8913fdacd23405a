/*
 * Unpacks a tar package, plain or gzipped, into a new directory and removes that directory again
 * on failure. The public function creates the directory and opens the archive; a loop then takes
 * the entries in archive order, checks name, links and mode, and writes a directory or a file. The
 * first refused entry ends the loop, and its error travels back to the public function, which
 * cleans up. The steps rely on one another: directory making assumes that no link exists below the
 * destination, which holds because link entries are refused.
 */
#include "platform/linux/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/unique_fd.hpp"

namespace corvane::platform {
namespace {

struct ArchiveCloser {
  // Frees the reader but does not close the descriptor given to archive_read_open_fd; the UniqueFd
  // in unpack_package does that.
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string error_text(archive* a) {
  // libarchive gives null when it has recorded no error text, and a std::string must not be built
  // from null.
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

// The entry's path as components below the destination, or nothing when it is absolute, climbs
// with "..", or is empty. "." components and a leading "./" are dropped.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
  // "./bin//app" gives "bin" and "app". "a/../b" is refused although it would end up inside, so no
  // path has to be resolved.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Makes every directory of `parts` below `root` (all of them, or all but the last) that is not
// there yet. Only this unpacking writes below `root`, and it never makes a link, so an existing
// component is a directory or a file of this package.
bool make_directories(const std::filesystem::path& root, const std::vector<std::string>& parts,
                      std::size_t count, mode_t last_mode) {
  std::filesystem::path at = root;
  for (std::size_t i = 0; i < count; ++i) {
    at /= parts[i];
    // Only the last of the `count` directories gets last_mode: for "a/b/c" with a count of 3, "a"
    // and "b" get 0755. With a count of 0, as for a file at the top level, nothing is made and the
    // result is true.
    mode_t mode = i + 1 == count ? last_mode : 0755;
    if (::mkdir(at.c_str(), mode) != 0) {
      struct stat info {};
      // A directory that is already there is accepted and keeps its mode. lstat does not follow
      // links, so a link to a directory would not pass as one.
      if (errno != EEXIST || ::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
      }
    }
  }
  return true;
}

// Writes the data of the reader's current entry to a new file. The error texts continue the
// sentence that `refuse` in unpack_into begins with the entry's name.
expected<void, std::string> write_file(archive* reader, const std::filesystem::path& path,
                                       mode_t mode) {
  // O_EXCL makes a second entry with the same path fail instead of overwriting the first.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return unexpected("cannot create it: " + std::string(std::strerror(errno)));
  // The process's umask may have removed bits from the mode given to open, so it is set again here
  // in full.
  if (::fchmod(fd.get(), mode) != 0) return unexpected(std::string("cannot set its mode"));
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // A mere warning from libarchive counts as a failure too, here and when reading headers.
    if (status != ARCHIVE_OK) return unexpected(error_text(reader));
    // A sparse entry's holes stay holes: the block says where its bytes go.
    if (::lseek(fd.get(), offset, SEEK_SET) < 0) return unexpected(std::string("cannot seek"));
    const char* bytes = static_cast<const char*>(block);
    // write may take only part of the block, so the loop goes on from where it stopped.
    while (size > 0) {
      ssize_t n = ::write(fd.get(), bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return unexpected("cannot write it: " + std::string(std::strerror(errno)));
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  // Makes errors that show up only when the data goes to disk fail the unpacking.
  if (::fsync(fd.get()) != 0) return unexpected(std::string("cannot flush it"));
  return {};
}

expected<void, std::string> unpack_into(archive* reader, const std::filesystem::path& root) {
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK) {
      return unexpected("the package cannot be read: " + error_text(reader));
    }
    const char* raw_name = archive_entry_pathname(entry);
    // The entry belongs to the reader and is reused for the next header, so the name is copied. A
    // null name becomes empty and is refused below.
    std::string name = raw_name ? raw_name : "";
    auto refuse = [&](std::string_view why) {
      return unexpected("the package entry \"" + name + "\" " + std::string(why));
    };
    auto parts = safe_components(name);
    if (!parts) {
      // The archive's own root ("./") is no entry of its own.
      if (name == "." || name == "./") continue;
      return refuse("leaves the package's directory");
    }
    // Looks at the link targets, since a hard link has no file type of its own that the switch
    // below could tell apart.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return refuse("is a link");
    const mode_t mode = archive_entry_mode(entry);
    if (mode & (S_ISUID | S_ISGID)) return refuse("has a set-id bit");
    // The owner keeps full access, so that later entries can go into the directory and a failed
    // unpacking can be removed: 0555 becomes 0755. The mask drops the sticky bit.
    const mode_t permissions = (mode & 0777) | 0700;
    std::filesystem::path path = root;
    for (const auto& part : *parts) path /= part;
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        if (!make_directories(root, *parts, parts->size(), permissions)) {
          return refuse("cannot be made a directory");
        }
        break;
      case AE_IFREG: {
        // An archive may list a file without its directories, so the missing parents are made here
        // with 0755.
        if (!make_directories(root, *parts, parts->size() - 1, 0755)) {
          return refuse("has no directory to go in");
        }
        // The owner can read and write whatever the entry says: 0444 becomes 0644, while 0755
        // stays as it is.
        if (auto written = write_file(reader, path, (mode & 0777) | 0600); !written) {
          return refuse(written.error());
        }
        break;
      }
      default:
        return refuse("is neither a file nor a directory");
    }
  }
}

}  // namespace

expected<void, std::string> unpack_package(const std::filesystem::path& archive_path,
                                           const std::filesystem::path& destination) {
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return unexpected(std::string("the archive library cannot start"));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_none(reader.get());
  archive_read_support_format_tar(reader.get());
  // Fails when the destination already exists, and returns before the cleanup below, so a
  // directory this call did not make is never removed.
  if (::mkdir(destination.c_str(), 0755) != 0) {
    return unexpected("cannot create " + destination.string() + ": " + std::strerror(errno));
  }
  expected<void, std::string> result;
  UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    result = unexpected("cannot open the package: " + std::string(std::strerror(errno)));
  } else if (archive_read_open_fd(reader.get(), fd.get(), 1 << 16) != ARCHIVE_OK) {
    result = unexpected("the package cannot be read: " + error_text(reader.get()));
  } else {
    result = unpack_into(reader.get(), destination);
  }
  if (!result) {
    std::error_code ec;
    // The error code is dropped, so that the caller gets the reason the unpacking failed and not
    // that of the cleanup.
    std::filesystem::remove_all(destination, ec);
  }
  return result;
}

}  // namespace corvane::platform
