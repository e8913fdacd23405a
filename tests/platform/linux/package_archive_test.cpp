// Unpacking update packages: what a package holds arrives with its modes; an unsafe entry
// anywhere in it refuses the whole package and leaves nothing behind.
#include "platform/linux/package_archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../../support/file_text.hpp"
#include "../../support/tar_archive.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

using testing::read_file_text;
using testing::TempDir;

using Entry = testing::TarEntry;

void write_archive(const std::filesystem::path& path, const std::vector<Entry>& entries,
                   bool gzip = true) {
  testing::write_tar(path, entries, gzip);
}

Entry file(std::string path, unsigned mode, std::string data) {
  return Entry::file(std::move(path), mode, std::move(data));
}
Entry dir(std::string path, unsigned mode = 0755) { return Entry::dir(std::move(path), mode); }
Entry special(std::string path, unsigned type) { return Entry::special(std::move(path), type); }
// The hard flag picks a hard link over a symbolic one.
Entry link(std::string path, std::string target, bool hard) {
  return Entry::link_to(std::move(path), std::move(target), hard);
}

// lstat reports on a link itself instead of its target. The mask keeps the set-id and sticky bits
// next to the permissions. If lstat fails, the zeroed struct makes this return 0 after the failure
// is recorded.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Mixes names with and without a leading "./", and has an entry for the root itself. Nothing lists
// resources/ or resources/ultra-worker/, so unpacking has to create those parents on its own.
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
    // Each round needs a destination of its own, because unpacking into an existing directory is
    // refused.
    std::filesystem::path out = dir / (gzip ? "gz" : "tar");
    write_archive(dir / "package", kRelease, gzip);
    auto unpacked = unpack_package(dir / "package", out);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(read_file_text(out / "bin/Corvane"), "#!/bin/sh\n");
    EXPECT_EQ(read_file_text(out / "resources/ultra-worker/zarqo-ultra-worker"), "worker");
    EXPECT_EQ(mode_of(out / "bin/Corvane"), 0755u);
    EXPECT_EQ(mode_of(out / "resources/notes.txt"), 0600u);
    // No entry gives this directory a mode; it exists because a file lies below it.
    EXPECT_EQ(mode_of(out / "resources/ultra-worker"), 0755u);
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "resources/empty"));
  }
}

// Each bad entry sits behind the good ones and in front of another, so files may already have been
// written when it is met, and they must be gone afterwards.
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
    // The expected text is a fragment, so the message may hold more, and the whole message is
    // printed on a mismatch.
    EXPECT_NE(unpacked.error().find(c.error), std::string::npos) << unpacked.error();
    // The next row depends on this too, as a leftover directory would make it fail for the wrong
    // reason.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/corvane-escape"));
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));
}

TEST(PackageArchive, ABrokenOrMissingArchiveOrAnExistingDestinationFails) {
  TempDir dir;
  write_archive(dir / "package", kRelease);
  std::string bytes = read_file_text(dir / "package");
  // Half of the file still begins like a gzip archive but ends early, while the garbage is not one
  // from its first byte.
  testing::write_file_text(dir / "cut", bytes.substr(0, bytes.size() / 2));
  testing::write_file_text(dir / "garbage", "this is not an archive at all");
  for (const char* name : {"cut", "garbage", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(unpack_package(dir / name, dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
  // The archive is valid, so the existing directory alone causes the refusal, and what it held
  // must survive.
  std::filesystem::create_directory(dir / "taken");
  testing::write_file_text(dir / "taken/keep", "mine");
  EXPECT_FALSE(unpack_package(dir / "package", dir / "taken"));
  EXPECT_EQ(read_file_text(dir / "taken/keep"), "mine");
}

}  // namespace
}  // namespace corvane::platform
