/*
 * Checks which paths resolve_audio_path accepts for a given data directory. The fixture builds a
 * real directory tree with links that lead out of, within and into the data directory, and each
 * test boils the result down to ok, unsafe or io.
 */
#include "audio_path.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class AudioPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-audio-path-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable string and
    // holds the real name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_ = root_ / "data";
    fs::create_directories(data_ / "temporary-audio");
    fs::create_directories(root_ / "elsewhere");
    std::ofstream(data_ / "temporary-audio" / "a.wav") << "x";
    std::ofstream(root_ / "elsewhere" / "b.wav") << "x";
    fs::create_symlink(root_ / "elsewhere", data_ / "escape");
    fs::create_symlink(data_ / "temporary-audio" / "a.wav", data_ / "temporary-audio" / "link.wav");
    fs::create_symlink(data_ / "temporary-audio", root_ / "data-link");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path data_;
};

enum class Answer { ok, unsafe, io };

// Folds every error kind other than UnsafeAudioPath into io, so the tables need not name the exact
// kind.
Answer answer_of(const expected<void, LocalStoreError>& r) {
  if (r) return Answer::ok;
  return r.error().kind() == LocalStoreError::Kind::UnsafeAudioPath ? Answer::unsafe : Answer::io;
}

// The file itself need not exist, but its parent must: not-yet.wav is ok, missing/x.wav is io. A
// link is refused even when its target lies inside. The s suffix keeps the characters after the
// NUL; a plain literal would append nothing and the path would pass.
TEST_F(AudioPathTest, AcceptsOnlyPathsWhoseParentIsInsideAndThatAreNoLinks) {
  struct Case {
    fs::path path;
    Answer answer;
  } cases[] = {
      {data_ / "temporary-audio" / "a.wav", Answer::ok},
      {data_ / "temporary-audio" / "not-yet.wav", Answer::ok},
      {data_ / "temporary-audio", Answer::ok},
      {data_ / "temporary-audio/", Answer::ok},
      {data_ / "temporary-audio" / ".." / "temporary-audio" / "a.wav", Answer::ok},
      {data_ / "temporary-audio" / "link.wav", Answer::unsafe},
      {data_ / "escape", Answer::unsafe},
      {data_ / "escape/", Answer::unsafe},
      {data_ / "escape" / "b.wav", Answer::unsafe},
      {data_ / ".." / "elsewhere" / "b.wav", Answer::unsafe},
      {root_ / "data2" / "x.wav", Answer::io},
      {root_ / "elsewhere" / "b.wav", Answer::unsafe},
      {"/", Answer::unsafe},
      {"x.wav", Answer::unsafe},
      {fs::path((data_ / "temporary-audio" / "a.wav").string() + "\0/../x"s), Answer::unsafe},
      {data_ / "missing" / "x.wav", Answer::io},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_of(resolve_audio_path(data_, c.path)), c.answer) << c.path;
  }
}

// data-link leads to temporary-audio, so ".." after it means the data directory once links are
// followed.
TEST_F(AudioPathTest, TheDataDirectoryMayBeReachedThroughALink) {
  // The data directory is compared in its canonical form, so a linked name of it works.
  EXPECT_EQ(answer_of(resolve_audio_path(root_ / "data-link" / "..",
                                         data_ / "temporary-audio" / "a.wav")),
            Answer::ok);
  EXPECT_EQ(
      answer_of(resolve_audio_path(root_ / "no-such-dir", data_ / "temporary-audio" / "a.wav")),
      Answer::io);
}

}  // namespace
}  // namespace corvane
