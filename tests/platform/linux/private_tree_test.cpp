// A tree kept private stays private whoever writes in it: a process with the usual umask (as a
// restarted helper of WebKit's is) makes owner-only folders and files there.
#include "platform/linux/private_tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../support/file_text.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

std::string mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return mode;
}

// What another process with umask 022 writes: a folder, a file in it, and a file at the top.
void write_as_another_process(const fs::path& dir) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::umask(022);
    bool ok = ::mkdir((dir / "origin").c_str(), 0777) == 0;
    for (const fs::path& file : {dir / "origin" / "storage.sqlite3-wal", dir / "top"}) {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      ok = ok && fd >= 0;
      if (fd >= 0) ::close(fd);
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process could not write";
}

TEST(PrivateTree, WhatAProcessWithTheUsualUmaskWritesIsOwnerOnly) {
  testing::TempDir tmp;
  const fs::path dir = tmp / "web-data";
  ASSERT_TRUE(keep_tree_private(dir)) << "this file system keeps no ACLs";
  EXPECT_EQ(mode_of(dir), "0700");
  write_as_another_process(dir);
  EXPECT_EQ(mode_of(dir / "origin"), "0700");
  EXPECT_EQ(mode_of(dir / "origin" / "storage.sqlite3-wal"), "0600");
  EXPECT_EQ(mode_of(dir / "top"), "0600");
  // A folder made later inherits the rule.
  write_as_another_process(dir / "origin");
  EXPECT_EQ(mode_of(dir / "origin" / "origin"), "0700");
  EXPECT_EQ(mode_of(dir / "origin" / "top"), "0600");
}

TEST(PrivateTree, WhatIsAlreadyThereLosesTheGroupsAndOthersBits) {
  testing::TempDir tmp;
  const fs::path dir = tmp / "web-data";
  fs::create_directories(dir / "old" / "deeper");
  testing::write_file_text(dir / "old" / "file", "x");
  testing::write_file_text(tmp / "outside", "x");
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(dir / "old", fs::perms(0775));
  fs::permissions(dir / "old" / "deeper", fs::perms(0777));
  fs::permissions(dir / "old" / "file", fs::perms(0664));
  fs::permissions(tmp / "outside", fs::perms(0644));
  fs::create_symlink(tmp / "outside", dir / "old" / "link");

  ASSERT_TRUE(keep_tree_private(dir));
  EXPECT_EQ(mode_of(dir), "0700");
  EXPECT_EQ(mode_of(dir / "old"), "0700");
  EXPECT_EQ(mode_of(dir / "old" / "deeper"), "0700");
  EXPECT_EQ(mode_of(dir / "old" / "file"), "0600");
  EXPECT_EQ(mode_of(tmp / "outside"), "0644") << "followed a link out of the tree";
  write_as_another_process(dir / "old" / "deeper");
  EXPECT_EQ(mode_of(dir / "old" / "deeper" / "top"), "0600");
}

}  // namespace
}  // namespace corvane::platform
