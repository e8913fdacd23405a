/*
 * Checks read_wav_clip against the clips in the build's resources and against damaged copies of
 * one of them. The shipped clips must match their sources byte for byte before their decoded
 * format, length and peak are checked; the damaged copies are written to a temporary directory and
 * must each be refused.
 */
#include "platform/linux/wav_clip.hpp"

#include <gtest/gtest.h>

#include "../../support/file_text.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

using corvane::testing::read_file_text;

TEST(WavClip, TheShippedClipsAreInTheBuildsResources) {
  struct Case {
    const char* name;
    std::size_t samples;
  } cases[] = {{"recording-start.wav", 7200}, {"recording-stop.wav", 4800}};
  for (const auto& c : cases) {
    fs::path built = fs::path(CORVANE_BINARY_DIR) / "resources" / "sounds" / c.name;
    fs::path source = fs::path(CORVANE_SOURCE_DIR) / "resources" / "sounds" / c.name;
    EXPECT_EQ(read_file_text(built), read_file_text(source)) << c.name;
    auto clip = read_wav_clip(built);
    ASSERT_TRUE(clip) << c.name;
    EXPECT_EQ(clip->sample_rate, 48000u);
    EXPECT_EQ(clip->channels, 1u);
    EXPECT_EQ(clip->samples.size(), c.samples);
    int peak = 0;
    // Widened to int first, so that the magnitude of -32768 is representable.
    for (auto s : clip->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_EQ(peak, 29490) << c.name;  // 90 % of full scale
    EXPECT_EQ(clip->samples.back(), 0) << c.name;
  }
}

TEST(WavClip, RefusesWhatItCannotPlay) {
  corvane::testing::TempDir tmp;
  std::string good =
      read_file_text(fs::path(CORVANE_SOURCE_DIR) / "resources/sounds/recording-stop.wav");
  auto variant = [&](const char* name, std::string bytes) {
    fs::path p = tmp / name;
    corvane::testing::write_file_text(p, bytes);
    return read_wav_clip(p);
  };
  // The untouched copy must load, or the refusals below would prove nothing about the bytes
  // changed.
  EXPECT_TRUE(variant("same.wav", good));
  EXPECT_FALSE(variant("truncated.wav", good.substr(0, good.size() / 2)));
  std::string not_pcm = good;
  not_pcm[20] = 3;  // IEEE float
  EXPECT_FALSE(variant("float.wav", not_pcm));
  std::string eight_bit = good;
  // In the plain header layout, offset 34 holds the low byte of the bits per sample.
  eight_bit[34] = 8;
  EXPECT_FALSE(variant("8bit.wav", eight_bit));
  EXPECT_FALSE(variant("riff.wav", std::string("RIFF\x04\0\0\0WAVX", 12)));
  EXPECT_FALSE(variant("empty.wav", ""));
  EXPECT_FALSE(read_wav_clip(tmp / "missing.wav"));
  EXPECT_FALSE(read_wav_clip(tmp.path()));
  // A valid file, refused only for the limit of 100: its 4800 samples exceed that.
  EXPECT_FALSE(
      read_wav_clip(fs::path(CORVANE_SOURCE_DIR) / "resources/sounds/recording-stop.wav", 100));
}

}  // namespace
}  // namespace corvane::platform
