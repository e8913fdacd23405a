// Deleting a recording file: only inside the data directory, never through a link, and a file
// that is already gone counts as deleted.
#include "audio/audio_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../support/temp_dir.hpp"

namespace corvane::audio {
namespace {

namespace fs = std::filesystem;

TEST(DeleteAudioFile, RemovesOnlyFilesInsideTheDataDirectory) {
  corvane::testing::TempDir tmp;
  const fs::path data = tmp / "data";
  const fs::path temporary = data / "temporary-audio";
  fs::create_directories(temporary);
  fs::create_directories(tmp / "elsewhere");
  // The content is only a placeholder: these files are created to be deleted, not decoded.
  auto make = [](const fs::path& p) { std::ofstream(p) << "RIFF"; };
  make(temporary / "a.wav");
  make(tmp / "elsewhere" / "b.wav");
  make(temporary / "target.wav");
  fs::create_symlink(temporary / "target.wav", temporary / "link.wav");
  // By its text data/escape/b.wav lies inside the data directory, but it resolves to
  // elsewhere/b.wav, so comparing path prefixes alone would let it through.
  fs::create_symlink(tmp / "elsewhere", data / "escape");
  fs::create_directory(temporary / "folder.wav");

  // The cases share one tree and run in order: the second names a.wav again after the first
  // deleted it. A missing file is a success, a missing parent folder a failure.
  struct Case {
    const char* name;
    fs::path path;
    bool succeeds;
    fs::path stays;  // a file that must still exist afterwards
  } cases[] = {
      {"a file of the data directory", temporary / "a.wav", true, {}},
      {"a file already gone", temporary / "a.wav", true, {}},
      {"a file whose folder is missing", temporary / "none" / "x.wav", false, {}},
      {"a file outside", tmp / "elsewhere" / "b.wav", false, tmp / "elsewhere" / "b.wav"},
      {"through a linked folder", data / "escape" / "b.wav", false, tmp / "elsewhere" / "b.wav"},
      {"a symbolic link", temporary / "link.wav", false, temporary / "target.wav"},
      {"a directory", temporary / "folder.wav", false, temporary / "folder.wav"},
  };
  for (const auto& c : cases) {
    auto r = delete_audio_file(data, c.path);
    EXPECT_EQ(r.has_value(), c.succeeds) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), ErrorCode::database_unavailable) << c.name;
    } else {
      // symlink_status does not follow links, so even a dangling link left at the path would count
      // as still there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.path))) << c.name;
    }
    if (!c.stays.empty()) {
      EXPECT_TRUE(fs::exists(c.stays)) << c.name;
    }
  }
  // The loop checked only the link's target; the refused link itself must also remain.
  EXPECT_TRUE(fs::is_symlink(temporary / "link.wav"));
}

}  // namespace
}  // namespace corvane::audio
