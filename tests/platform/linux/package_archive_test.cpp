// Unpacking update packages: what a package holds arrives with its modes; an unsafe entry
// anywhere in it refuses the whole package and leaves nothing behind.
#include "platform/linux/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../../support/file_text.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

using testing::read_file_text;
using testing::TempDir;

struct Entry {
  std::string path;
  unsigned type = AE_IFREG;
  unsigned mode = 0644;
  std::string data;
  std::string link;  // a symbolic link's target, or a hard link's
  bool hard = false;
};

Entry file(std::string path, unsigned mode, std::string data) {
  return {std::move(path), AE_IFREG, mode, std::move(data), "", false};
}
Entry dir(std::string path, unsigned mode = 0755) {
  return {std::move(path), AE_IFDIR, mode, "", "", false};
}
Entry special(std::string path, unsigned type) {
  return {std::move(path), type, 0644, "", "", false};
}
Entry link(std::string path, std::string target, bool hard) {
  return {std::move(path), hard ? AE_IFREG : AE_IFLNK, 0777, "", std::move(target), hard};
}

// Writes a gzip-compressed (or plain) tar archive of `entries`.
void write_archive(const std::filesystem::path& path, const std::vector<Entry>& entries,
                   bool gzip = true) {
  archive* writer = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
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
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path;
    if (!e.data.empty()) archive_write_data(writer, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

const std::vector<Entry> kRelease = {
    dir("./"),
    dir("./bin/"),
    file("./bin/Corvane", 0755, "#!/bin/sh\n"),
    file("resources/ultra-worker/zarqo-ultra-worker", 0755, "worker"),
    file("resources/notes.txt", 0600, "notes"),
    file("resources/empty", 0644, ""),
};

TEST(PackageArchive, UnpacksFilesAndDirectoriesWithTheirModes) {
  TempDir dir;
  for (bool gzip : {true, false}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain tar");
    std::filesystem::path out = dir / (gzip ? "gz" : "tar");
    write_archive(dir / "package", kRelease, gzip);
    auto unpacked = unpack_package(dir / "package", out);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(read_file_text(out / "bin/Corvane"), "#!/bin/sh\n");
    EXPECT_EQ(read_file_text(out / "resources/ultra-worker/zarqo-ultra-worker"), "worker");
    EXPECT_EQ(mode_of(out / "bin/Corvane"), 0755u);
    EXPECT_EQ(mode_of(out / "resources/notes.txt"), 0600u);
    EXPECT_EQ(mode_of(out / "resources/ultra-worker"), 0755u);
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "resources/empty"));
  }
}

TEST(PackageArchive, UnsafeEntriesRefuseThePackageAndLeaveNothing) {
  struct Case {
    const char* name;
    Entry bad;
    const char* error;
  } cases[] = {
      {"absolute path", file("/tmp/corvane-escape", 0644, "x"), "leaves the package's"},
      {"climbs out", file("bin/../../escape", 0644, "x"), "leaves the package's"},
      {"climbs as a directory", dir("../up/"), "leaves the package's"},
      {"symbolic link", link("bin/link", "/etc/passwd", false), "is a link"},
      {"hard link", link("bin/hard", "bin/Corvane", true), "is a link"},
      {"set-user-id", file("bin/tool", 04755, "x"), "has a set-id bit"},
      {"set-group-id directory", dir("shared/", 02755), "has a set-id bit"},
      {"device", special("bin/tty", AE_IFCHR), "neither a file nor a directory"},
      {"fifo", special("bin/pipe", AE_IFIFO), "neither a file nor a directory"},
      {"file named twice", file("bin/Corvane", 0755, "again"), "cannot create it"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = kRelease;
    entries.push_back(c.bad);
    entries.push_back(file("resources/after", 0644, "after"));
    write_archive(dir / "package", entries);
    auto unpacked = unpack_package(dir / "package", dir / "out");
    ASSERT_FALSE(unpacked);
    EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << unpacked.error();
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/corvane-escape"));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
}

TEST(PackageArchive, ABrokenOrMissingArchiveOrAnExistingDestinationFails) {
  TempDir dir;
  write_archive(dir / "package", kRelease);
  std::string bytes = read_file_text(dir / "package");
  testing::write_file_text(dir / "cut", bytes.substr(0, bytes.size() / 2));
  testing::write_file_text(dir / "garbage", "this is not an archive at all");
  for (const char* name : {"cut", "garbage", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(unpack_package(dir / name, dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
  std::filesystem::create_directory(dir / "taken");
  testing::write_file_text(dir / "taken/keep", "mine");
  EXPECT_FALSE(unpack_package(dir / "package", dir / "taken"));
  EXPECT_EQ(read_file_text(dir / "taken/keep"), "mine");
}

}  // namespace
}  // namespace corvane::platform
