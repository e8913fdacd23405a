/*
 * Checks delete_audio_file on a real directory tree: one deletion repeated after the file is gone,
 * then three refusals for a path outside, a path through a linked folder and a link.
 */
#include "audio/audio_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/uuid.hpp"

namespace corvane::audio {
namespace {

TEST(DeleteAudioFile, RemovesInsideRefusesOutsideAndAcceptsGone) {
  // The fresh id keeps runs that share the system's temporary directory apart.
  auto root = std::filesystem::temp_directory_path() / ("corvane-del-" + uuid::new_v7());
  auto data = root / "data";
  auto outside = root / "outside";
  std::filesystem::create_directories(data / "temporary-audio");
  std::filesystem::create_directories(outside);
  auto inside = data / "temporary-audio" / "a.wav";
  std::ofstream(inside) << "x";
  auto foreign = outside / "b.wav";
  std::ofstream(foreign) << "x";
  std::filesystem::create_directory_symlink(outside, data / "escape");
  auto via_link = data / "escape" / "b.wav";
  auto link = data / "temporary-audio" / "link.wav";
  // This link sits inside the data directory but points to the file outside.
  std::filesystem::create_symlink(foreign, link);

  EXPECT_TRUE(delete_audio_file(data, inside));
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(delete_audio_file(data, inside));  // already gone
  EXPECT_EQ(delete_audio_file(data, foreign).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(delete_audio_file(data, via_link).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(delete_audio_file(data, link).error(), ErrorCode::database_unavailable);
  // All three refused paths lead to this one file, so a single check covers them.
  EXPECT_TRUE(std::filesystem::exists(foreign));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvane::audio
