/*
 * Checks how a recording is reduced to 16 kHz mono speech and how such samples are written out as
 * a WAV file. The reduction tests feed made-up float signals to reduce_recording and look at
 * length, edge samples and peak, or at the no_speech error. The WavFile tests write into a fresh
 * temporary directory and read bytes, size and mode back from the real file system.
 */
#include "audio/reduction.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>

#include "base/uuid.hpp"

namespace corvane::audio {
namespace {

// 16 kHz mono silence with loud samples (0.5) from `from` up to and including `to`.
std::vector<float> speech(std::size_t total, std::size_t from, std::size_t to) {
  std::vector<float> s(total, 0.0f);
  for (std::size_t i = from; i <= to && i < total; ++i) s[i] = 0.5f;
  return s;
}

// The expected sizes imply a lead-in of 4000 samples, a quarter second at 16 kHz, kept before the
// first loud sample and cut off at index 0. Speech at 10000..20000 gives 6000..20000, both ends
// included, so 14001 samples. One loud sample at 5000 gives 1000..5000, or 4001, while one at 50
// leaves only 0..50, and those 51 samples are refused.
TEST(Reduction, TrimKeepsLeadInAndLastLoudSample) {
  struct Case {
    const char* name;
    std::vector<float> input;
    std::size_t expected_size;  // 0: no_speech
    float first_value;
  } cases[] = {
      {"speech 10000..20000 keeps 6000..20000", speech(30000, 10000, 20000), 14001, 0.0f},
      {"speech from 100 keeps from 0", speech(30000, 100, 2000), 2001, 0.0f},
      {"one loud sample at 5000", speech(30000, 5000, 5000), 4001, 0.0f},
      {"one loud sample at 50 is too short", speech(30000, 50, 50), 0, 0.0f},
      {"all zero", std::vector<float>(30000, 0.0f), 0, 0.0f},
      {"loud from the first sample", speech(1000, 0, 999), 1000, 0.5f},
      {"just below the loudness threshold", std::vector<float>(1000, 0.0049f), 0, 0.0f},
      {"at the loudness threshold", std::vector<float>(1000, 0.005f), 1000, 0.005f},
  };
  for (const auto& c : cases) {
    auto r = reduce_recording(c.input, 16000, 1);
    if (c.expected_size == 0) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), ErrorCode::no_speech) << c.name;
      // An error result holds no samples, so the checks below must not dereference it.
      continue;
    }
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->size(), c.expected_size) << c.name;
    EXPECT_EQ(r->front(), c.first_value) << c.name;
    EXPECT_GE(std::fabs(r->back()), 0.005f) << c.name;
  }
}

TEST(Reduction, StereoLeftToneIsHalvedInMono) {
  // 1 s of 48 kHz stereo, a 0.4 tone on the left only: mono at 0.2, length 16000.
  std::vector<float> in(48000 * 2, 0.0f);
  for (std::size_t f = 0; f < 48000; ++f)
    in[2 * f] = 0.4f * std::sin(static_cast<float>(f) * 0.05f);
  auto r = reduce_recording(in, 48000, 2);
  ASSERT_TRUE(r);
  float peak = 0;
  for (float v : *r) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.2f, 1e-3f);
  // The tone keeps crossing zero, so a few quiet samples at the end may be trimmed and the length
  // can fall slightly short of 16000.
  EXPECT_LE(r->size(), 16000u);
  EXPECT_GT(r->size(), 15900u);
}

TEST(Reduction, OutputLengthIsIntegerRatio) {
  // 44.1 kHz: n = m * 16000 / 44100, rounded down; loud throughout so nothing is trimmed.
  std::vector<float> in(44101, 0.3f);
  auto r = reduce_recording(in, 44100, 1);
  ASSERT_TRUE(r);
  // 44101 * 16000 / 44100 is about 16000.36, so 16000 samples are expected.
  EXPECT_EQ(r->size(), 44101u * 16000u / 44100u);
}

TEST(Reduction, PeakLimit) {
  std::vector<float> exact(1000, 0.95f);
  auto r = reduce_recording(exact, 16000, 1);
  ASSERT_TRUE(r);
  // A peak exactly at the limit is left unscaled, hence the exact comparison.
  EXPECT_EQ((*r)[500], 0.95f);

  std::vector<float> loud(1000, 0.5f);
  loud[10] = 1.9f;
  // The 1.9 peak sets one gain for the whole recording, 0.95 / 1.9 = 0.5, so the 0.5 samples come
  // out at 0.25.
  r = reduce_recording(loud, 16000, 1);
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ((*r)[10], 0.95f);
  EXPECT_FLOAT_EQ((*r)[500], 0.25f);
}

TEST(Reduction, ShapeErrorsAreNoSpeech) {
  // 1001 samples do not split into whole stereo frames. The same buffer then serves for the zero
  // rate and zero channel count.
  std::vector<float> odd(1001, 0.5f);
  EXPECT_EQ(reduce_recording(odd, 16000, 2).error(), ErrorCode::no_speech);
  EXPECT_EQ(reduce_recording(odd, 0, 1).error(), ErrorCode::no_speech);
  EXPECT_EQ(reduce_recording(odd, 16000, 0).error(), ErrorCode::no_speech);
  EXPECT_EQ(reduce_recording({}, 16000, 1).error(), ErrorCode::no_speech);
  // Two frames at 48 kHz make no 16 kHz sample.
  std::vector<float> two(2, 0.5f);
  EXPECT_EQ(reduce_recording(two, 48000, 1).error(), ErrorCode::no_speech);
}

class WavFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("corvane-wav-" + uuid::new_v7());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(WavFile, HeaderBytesAndMode) {
  auto path = dir_ / "a.wav";
  std::vector<float> samples = {0.5f, -1.0f, 0.25f};
  ASSERT_TRUE(write_wav_file(path, samples));
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 68u + 12u);
  const unsigned char expected_header[68] = {
      'R',  'I',  'F',  'F',  72,   0,    0,    0,    'W',  'A',  'V',  'E',  'f',  'm',
      't',  ' ',  40,   0,    0,    0,    0xFE, 0xFF, 1,    0,    0x80, 0x3E, 0,    0,
      0x00, 0xFA, 0,    0,    4,    0,    32,   0,    22,   0,    32,   0,    1,    0,
      0,    0,    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
      0x00, 0x38, 0x9B, 0x71, 'd',  'a',  't',  'a',  12,   0,    0,    0};
  EXPECT_TRUE(std::equal(std::begin(expected_header), std::end(expected_header), bytes.begin()));
  float back;
  // Offset 72 is the 68-byte header plus one 4-byte float, so this reads the second sample.
  std::memcpy(&back, bytes.data() + 72, 4);
  EXPECT_EQ(back, -1.0f);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(WavFile, RefusesExistingFileAndLink) {
  auto existing = dir_ / "b.wav";
  // The temporary stream closes at the end of this statement, so "keep" is on disk before the
  // write is tried.
  std::ofstream(existing) << "keep";
  EXPECT_FALSE(write_wav_file(existing, std::vector<float>{0.1f}));
  EXPECT_EQ(std::filesystem::file_size(existing), 4u);
  auto link = dir_ / "c.wav";
  std::filesystem::create_symlink(dir_ / "target.wav", link);
  EXPECT_FALSE(write_wav_file(link, std::vector<float>{0.1f}));
  // The link dangles, so a writer that followed it would have created target.wav.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target.wav"));
}

}  // namespace
}  // namespace corvane::audio
