/*
 * Checks the helpers that create, tighten and open files and directories meant for their owner
 * alone. Each test lays out real entries in a temporary directory, calls a helper, and then looks
 * at the mode, the contents and the error kind. Directories must end at 0700 and files at 0600,
 * whatever the umask or an earlier mode. Links, FIFOs and other wrong kinds must be refused
 * without a change to what they point to.
 */
#include "store/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../support/temp_dir.hpp"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;
using Kind = LocalStoreError::Kind;

// lstat reports on a link itself instead of its target. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Replaces earlier contents. The temporary stream is closed at the end of the statement, so the
// text is on file before the next line runs.
void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PrivateDirectory, CreatesMissingParentsWithMode0700EvenUnderAPermissiveUmask) {
  TempDir dir;
  // With a umask of 0 nothing is taken off the requested mode, so 0700 has to come from the helper
  // itself. The umask belongs to the whole process and is restored before an assertion can leave
  // the test.
  mode_t old = ::umask(0);
  auto r = ensure_private_directory(dir / "a/b/c");
  ::umask(old);
  ASSERT_TRUE(r) << r.error().debug();
  for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir / p), 0700u) << p;
}

TEST(PrivateDirectory, ExistingDirectoryIsMadePrivate) {
  TempDir dir;
  std::filesystem::create_directory(dir / "d");
  ::chmod((dir / "d").c_str(), 0755);
  // The file inside shows that the directory is tightened in place, not replaced.
  write_text(dir / "d/keep", "x");
  ASSERT_TRUE(ensure_private_directory(dir / "d"));
  EXPECT_EQ(mode_of(dir / "d"), 0700u);
  EXPECT_EQ(read_text(dir / "d/keep"), "x");
}

TEST(PrivateDirectory, RefusesLinksAndOtherKinds) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  ::chmod((dir / "real").c_str(), 0755);
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  write_text(dir / "file", "x");

  for (const char* name : {"link", "dangling"}) {
    auto r = ensure_private_directory(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), Kind::UnsafeAudioPath) << name;
  }
  // Had the link been followed, its target would now be 0700.
  EXPECT_EQ(mode_of(dir / "real"), 0755u);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  // A plain file in the directory's place counts as an Io error, unlike a link, which is
  // UnsafeAudioPath.
  auto file = ensure_private_directory(dir / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), Kind::Io);
  EXPECT_EQ(file.error().display(), "local file operation failed");
  EXPECT_EQ(file.error().display().find("directory"), std::string_view::npos);
}

TEST(PrivateFile, CreatesWithMode0600AndKeepsExistingContents) {
  TempDir dir;
  mode_t old = ::umask(0);
  auto created = ensure_private_file(dir / "new");
  ::umask(old);
  ASSERT_TRUE(created) << created.error().debug();
  EXPECT_EQ(mode_of(dir / "new"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(dir / "new"), 0u);

  write_text(dir / "old", "contents stay");
  ::chmod((dir / "old").c_str(), 0644);
  // An existing file is narrowed from 0644 to 0600 without being truncated.
  ASSERT_TRUE(ensure_private_file(dir / "old"));
  EXPECT_EQ(mode_of(dir / "old"), 0600u);
  EXPECT_EQ(read_text(dir / "old"), "contents stay");
}

TEST(PrivateFile, RefusesLinksDirectoriesAndSpecialFiles) {
  TempDir dir;
  write_text(dir / "target", "secret");
  ::chmod((dir / "target").c_str(), 0644);
  std::filesystem::create_symlink(dir / "target", dir / "link");
  std::filesystem::create_symlink(dir / "absent", dir / "dangling");
  std::filesystem::create_directory(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  for (const char* name : {"link", "dangling", "dir", "fifo"}) {
    auto r = ensure_private_file(dir / name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind(), Kind::UnsafeAudioPath) << name;
    EXPECT_EQ(r.error().display(), "audio path is outside the application data directory");
  }
  // Nothing was created or changed through the links.
  EXPECT_EQ(mode_of(dir / "target"), 0644u);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(PrivateFile, OpenNeverFollowsALinkEvenWithoutACheckFirst) {
  TempDir dir;
  write_text(dir / "target", "secret");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  // A plain write-only open of a FIFO waits for a reader. None comes here, so the call has to
  // return by itself.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"link", "fifo"}) {
    auto fd = open_private_file(dir / name);
    ASSERT_FALSE(fd) << name;
    EXPECT_EQ(fd.error().kind(), Kind::UnsafeAudioPath) << name;
  }
  // A missing file is an ordinary Io error that keeps its errno, so callers can tell it from a
  // refused path.
  auto rd = open_regular_file(dir / "dir-missing", O_RDONLY);
  ASSERT_FALSE(rd);
  EXPECT_EQ(rd.error().kind(), Kind::Io);
  EXPECT_EQ(rd.error().errno_value(), ENOENT);
  EXPECT_EQ(read_text(dir / "target"), "secret");
}

TEST(PrivateFile, WrittenFileIsPrivateAndCloseOnExec) {
  TempDir dir;
  // The old text is longer on purpose: without truncation, writing "new" over it would leave "new
  // and longer".
  write_text(dir / "out", "old and longer");
  ::chmod((dir / "out").c_str(), 0666);
  auto fd = open_private_file(dir / "out");
  ASSERT_TRUE(fd) << fd.error().debug();
  // Close-on-exec keeps the descriptor out of programs the process starts, and without O_NONBLOCK
  // later reads and writes behave as usual.
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(write_all(fd->get(), "new"));
  // The descriptor is closed before the file is read back. Syncing the parent directory is what
  // makes a file's name, and not just its data, durable.
  fd->reset();
  ASSERT_TRUE(fsync_directory(dir.path()));
  EXPECT_EQ(read_text(dir / "out"), "new");
  EXPECT_EQ(mode_of(dir / "out"), 0600u);
}

}  // namespace
}  // namespace corvane::store
