// Writing tar archives for tests of update packages, with whatever entries a test needs (also
// the unsafe ones a package must never hold). For tests only.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

struct TarEntry {
  std::string path;
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
  std::string data;
  std::string link;  // a symbolic link's target, or a hard link's
  bool hard = false;

  static TarEntry file(std::string path, unsigned mode, std::string data) {
    return {std::move(path), AE_IFREG, mode, std::move(data), "", false};
  }
  static TarEntry dir(std::string path, unsigned mode = 0755) {
    return {std::move(path), AE_IFDIR, mode, "", "", false};
  }
  static TarEntry special(std::string path, unsigned type) {
    return {std::move(path), type, 0644, "", "", false};
  }
  static TarEntry link_to(std::string path, std::string target, bool hard) {
    return {std::move(path), hard ? AE_IFREG : AE_IFLNK, 0777, "", std::move(target), hard};
  }
};

// Writes a gzip-compressed (or plain) tar archive of `entries`; throws when libarchive fails.
inline void write_tar(const std::filesystem::path& path, const std::vector<TarEntry>& entries,
                      bool gzip = true) {
  archive* writer = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(writer);
    throw std::runtime_error("cannot write " + path.string());
  }
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (e.hard) {
      archive_entry_set_hardlink(entry, e.link.c_str());
    } else if (!e.link.empty()) {
      archive_entry_set_symlink(entry, e.link.c_str());
    }
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    bool ok = archive_write_header(writer, entry) == ARCHIVE_OK;
    if (ok && !e.data.empty()) archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
    if (!ok) {
      archive_write_free(writer);
      throw std::runtime_error("cannot write the entry " + e.path);
    }
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

}  // namespace corvane::testing
