/*
 * Checks how captured audio at a device's rate becomes 16 kHz mono chunks of at most 240,000
 * samples, which is 15 s. The converter averages the channels, resamples and passes the result to
 * its chunker, which hands full chunks to an emit callback and the remainder on a flush. Recorder
 * supplies that callback and either keeps what arrives or refuses it. Chunk times follow from the
 * stamp passed with the input and the sample count, at 16 samples per millisecond.
 */
#include "meeting_audio/audio_converter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace corvane::meeting_audio {
namespace {

struct Chunk {
  std::vector<float> samples;
  std::uint64_t start_ms;
  std::uint64_t end_ms;
};

// Records every emitted chunk; refuses from the `refuse_from`-th chunk on (0-based).
struct Recorder {
  std::vector<Chunk> chunks;
  int calls = 0;
  // The default is a count no test reaches, so every chunk is accepted unless a test lowers it.
  int refuse_from = 1 << 30;
  // The callback holds a pointer to this recorder, so the recorder must outlive the chunker or
  // converter that uses it and must stay at its address.
  ChunkEmit emit() {
    return [this](std::span<const float> s, std::uint64_t start, std::uint64_t end) {
      ++calls;
      // The call is counted before this check, so refused calls show in calls too. With
      // refuse_from at 1, the first call is kept and the second is counted but refused.
      if (calls - 1 >= refuse_from) return false;
      chunks.push_back({std::vector<float>(s.begin(), s.end()), start, end});
      return true;
    };
  }
  std::size_t total_samples() const {
    std::size_t n = 0;
    for (const auto& c : chunks) n += c.samples.size();
    return n;
  }
};

// Each sample's value is its position, so a test can tell where a chunk was cut. A float holds
// whole numbers exactly up to 16,777,216, well above the lengths used here.
std::vector<float> ramp(std::size_t n, float from = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// `seconds` of a sine at `frequency` and amplitude 0.5, the same in every channel.
std::vector<float> sine(double rate, std::uint32_t channels, double seconds, double frequency) {
  auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> v(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    auto s = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * i / rate));
    for (std::uint32_t c = 0; c < channels; ++c) v[i * channels + c] = s;
  }
  return v;
}

TEST(Chunker, CompletesAChunkAndOpensTheNextAtTheSampleStamp) {
  Recorder rec;
  NotetakerAudioChunker chunker(rec.emit());
  ASSERT_TRUE(chunker.append(ramp(239000), 5000));
  EXPECT_TRUE(rec.chunks.empty());
  // 239,000 + 1,600 samples are 600 more than a chunk holds, so this append completes the first
  // chunk and opens the second.
  ASSERT_TRUE(chunker.append(ramp(1600, 239000.0f), 20000));
  ASSERT_EQ(rec.chunks.size(), 1u);
  const auto& first = rec.chunks[0];
  EXPECT_EQ(first.samples.size(), kChunkSamples);
  EXPECT_EQ(first.start_ms, 5000u);
  // 5,000 + 240,000 / 16: the end comes from the chunk's own start and length, not from the second
  // append's stamp.
  EXPECT_EQ(first.end_ms, 20000u);
  // The last sample of the full chunk is the 1000th of the second append.
  EXPECT_EQ(first.samples.back(), 239999.0f);
  EXPECT_EQ(chunker.pending_samples(), 600u);
  ASSERT_TRUE(chunker.flush());
  ASSERT_EQ(rec.chunks.size(), 2u);
  // The first 1,000 samples of the second append went into the full chunk. 1,000 / 16 is 62.5, cut
  // to 62 and added to that append's stamp of 20,000. The 600 left over last 37.5 ms, cut to 37.
  EXPECT_EQ(rec.chunks[1].start_ms, 20062u);
  EXPECT_EQ(rec.chunks[1].end_ms, 20062u + 37u);
  EXPECT_EQ(rec.chunks[1].samples.front(), 240000.0f);
}

TEST(Chunker, ALongAppendIsCutIntoWholeChunks) {
  Recorder rec;
  NotetakerAudioChunker chunker(rec.emit());
  ASSERT_TRUE(chunker.append(ramp(480000), 0));
  ASSERT_EQ(rec.chunks.size(), 2u);
  EXPECT_EQ(rec.chunks[0].start_ms, 0u);
  EXPECT_EQ(rec.chunks[0].end_ms, 15000u);
  // Both chunks come from one append stamped 0, so the second start is the offset of its first
  // sample: 240,000 / 16.
  EXPECT_EQ(rec.chunks[1].start_ms, 15000u);
  EXPECT_EQ(rec.chunks[1].end_ms, 30000u);
  EXPECT_EQ(rec.chunks[1].samples.front(), 240000.0f);
  EXPECT_EQ(chunker.pending_samples(), 0u);
  // Nothing left: a flush emits nothing.
  ASSERT_TRUE(chunker.flush());
  EXPECT_EQ(rec.chunks.size(), 2u);
}

TEST(Chunker, FlushDurationIsWholeMillisecondsAndAtLeastOne) {
  struct Case {
    std::size_t samples;
    std::uint64_t duration_ms;
  } cases[] = {{100, 6}, {15, 1}, {16, 1}, {31, 1}, {32, 2}, {1, 1}, {240000, 15000}};
  for (const auto& c : cases) {
    Recorder rec;
    NotetakerAudioChunker chunker(rec.emit());
    ASSERT_TRUE(chunker.append(std::vector<float>(c.samples, 0.25f), 700));
    ASSERT_TRUE(chunker.flush());
    ASSERT_EQ(rec.chunks.size(), 1u) << c.samples;
    EXPECT_EQ(rec.chunks[0].start_ms, 700u) << c.samples;
    EXPECT_EQ(rec.chunks[0].end_ms - rec.chunks[0].start_ms, c.duration_ms) << c.samples;
  }
}

TEST(Chunker, EmptyAppendKeepsTheOpenChunksStart) {
  Recorder rec;
  NotetakerAudioChunker chunker(rec.emit());
  // An empty append opens no chunk, so its stamp of 50 is not used later; nor does the stamp of
  // 999 below move the start of a chunk already open.
  ASSERT_TRUE(chunker.append({}, 50));
  ASSERT_TRUE(chunker.flush());
  EXPECT_EQ(rec.calls, 0);
  ASSERT_TRUE(chunker.append(ramp(32), 100));
  ASSERT_TRUE(chunker.append({}, 999));
  ASSERT_TRUE(chunker.flush());
  ASSERT_EQ(rec.chunks.size(), 1u);
  EXPECT_EQ(rec.chunks[0].start_ms, 100u);
}

TEST(Chunker, ARefusedChunkFailsForGood) {
  Recorder rec;
  rec.refuse_from = 0;
  NotetakerAudioChunker chunker(rec.emit());
  ASSERT_TRUE(chunker.append(ramp(100), 0));
  EXPECT_FALSE(chunker.flush());
  EXPECT_TRUE(chunker.failed());
  EXPECT_FALSE(chunker.append(ramp(100), 10));
  // Once failed, even an append with nothing in it is refused, and emit is not called again.
  EXPECT_FALSE(chunker.append({}, 10));
  EXPECT_FALSE(chunker.flush());
  EXPECT_EQ(rec.calls, 1);
  // A refusal inside an append stops it there.
  Recorder full;
  full.refuse_from = 1;
  NotetakerAudioChunker cutter(full.emit());
  // Three chunks' worth in one append: the second is refused, so the third is never offered.
  EXPECT_FALSE(cutter.append(ramp(3 * kChunkSamples), 0));
  EXPECT_EQ(full.calls, 2);
  EXPECT_EQ(full.chunks.size(), 1u);
}

TEST(Converter, OutputCapacityOfTheWorkedExamples) {
  // The output frames rounded up, plus 64: 4,800 × 16,000 / 48,000 is 1,600, giving 1,664. A
  // single frame at 192 kHz is a fraction of an output sample, rounds up to 1 and gives 65.
  EXPECT_EQ(NotetakerAudioConverter::output_capacity(4800, 48000), 1664u);
  EXPECT_EQ(NotetakerAudioConverter::output_capacity(4096, 8000), 8256u);
  EXPECT_EQ(NotetakerAudioConverter::output_capacity(441, 44100), 224u);
  EXPECT_EQ(NotetakerAudioConverter::output_capacity(1, 192000), 65u);
}

TEST(Converter, AdmitsRatesAndChannelCountsWithinTheLimits) {
  struct Case {
    double rate;
    std::uint32_t channels;
    // Both limits are inclusive: 8,000 to 192,000 Hz and 1 to 32 channels. NaN needs its own row
    // because each ordered comparison with it is false, so a test for too low or too high alone
    // would let it through.
    bool admitted;
  } cases[] = {
      {7999.0, 1, false},  {8000.0, 1, true},    {192000.0, 1, true}, {192001.0, 2, false},
      {48000.0, 0, false}, {48000.0, 33, false}, {48000.0, 32, true}, {44100.0, 1, true},
      {0.0, 2, false},     {NAN, 2, false},
  };
  for (const auto& c : cases) {
    Recorder rec;
    auto converter = NotetakerAudioConverter::create(c.rate, c.channels, rec.emit());
    EXPECT_EQ(converter.has_value(), c.admitted) << c.rate << " Hz, " << c.channels << " ch";
    if (!converter) {
      EXPECT_EQ(converter.error().code, 4);
    }
  }
}

TEST(Converter, StampsFollowTheBufferAndTheOutputCount) {
  Recorder rec;
  auto converter = NotetakerAudioConverter::create(48000, 2, rec.emit());
  ASSERT_TRUE(converter);
  auto& c = **converter;
  ASSERT_TRUE(c.convert(sine(48000, 2, 0.1, 440), 1000));
  // The resampler may hold samples back until it is drained, so the stamp is checked against the
  // count that really came out, not against 1,600.
  std::size_t first = c.chunker().pending_samples();
  EXPECT_LE(first, 1664u);
  EXPECT_EQ(c.next_milliseconds(), 1000 + first / 16);
  ASSERT_TRUE(c.finish());
  ASSERT_EQ(rec.chunks.size(), 1u);
  EXPECT_EQ(rec.chunks[0].start_ms, 1000u);
  // Drained, the 4,800 frames at 48 kHz come out as 1,600 at 16 kHz.
  EXPECT_NEAR(static_cast<double>(rec.total_samples()), 1600.0, 1.0);
  EXPECT_EQ(rec.chunks[0].end_ms, 1000u + rec.total_samples() / 16);
}

TEST(Converter, KeepsASineThroughEveryRate) {
  for (double rate : {8000.0, 16000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    Recorder rec;
    auto converter = NotetakerAudioConverter::create(rate, 2, rec.emit());
    ASSERT_TRUE(converter) << rate;
    auto input = sine(rate, 2, 2.0, 440);
    // Buffers of 1,024 frames, stamped as a capture would.
    std::size_t frames = input.size() / 2;
    for (std::size_t at = 0; at < frames; at += 1024) {
      std::size_t n = std::min<std::size_t>(1024, frames - at);
      // The position in milliseconds is computed from the start each time, so the truncation does
      // not add up over the buffers.
      auto ms = static_cast<std::uint64_t>(static_cast<double>(at) * 1000.0 / rate);
      ASSERT_TRUE((*converter)->convert(std::span<const float>(input).subspan(at * 2, n * 2), ms))
          << rate;
    }
    ASSERT_TRUE((*converter)->finish()) << rate;
    std::vector<float> out;
    for (const auto& ch : rec.chunks) out.insert(out.end(), ch.samples.begin(), ch.samples.end());
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 2.0) << rate;
    // Past the filter's edges: the level and the pitch of the sine.
    double energy = 0;
    int crossings = 0;
    // Skips about 1,000 samples at either end, where the filter has not settled.
    for (std::size_t i = 1000; i < 31000; ++i) {
      energy += out[i] * out[i];
      if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    }
    // A sine's RMS is its peak divided by the square root of 2, here about 0.354.
    EXPECT_NEAR(std::sqrt(energy / 30000), 0.5 / std::sqrt(2.0), 0.01) << rate;
    // A sine changes sign twice a period, so 440 Hz gives 880 crossings a second; 30,000 samples
    // last 1.875 s, which makes 1,650.
    EXPECT_NEAR(crossings, 30000.0 / 16000.0 * 880.0, 4) << rate;
  }
}

TEST(Converter, DownmixIsTheMeanOfTheChannels) {
  std::vector<float> mono;
  downmix(std::vector<float>{0.2f, 0.4f, -1.0f, 1.0f}, 2, mono);
  EXPECT_EQ(mono, (std::vector<float>{0.3f, 0.0f}));
  // The output vector is reused: two frames must replace the earlier two, not follow them.
  downmix(std::vector<float>{0.3f, 0.6f, 0.9f, 3.0f, 0.0f, 0.0f}, 3, mono);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[0], 0.6f);
  EXPECT_FLOAT_EQ(mono[1], 1.0f);
  // Opposite channels cancel: a converter of such a source gives silence.
  Recorder rec;
  auto converter = NotetakerAudioConverter::create(48000, 2, rec.emit());
  ASSERT_TRUE(converter);
  std::vector<float> opposite(9600);
  // The inner assignment sets the right channel to 0.5 and the outer one the left to -0.5, so each
  // frame's mean is exactly zero.
  for (std::size_t i = 0; i < opposite.size(); i += 2) opposite[i] = -(opposite[i + 1] = 0.5f);
  ASSERT_TRUE((*converter)->convert(opposite, 0));
  ASSERT_TRUE((*converter)->finish());
  for (const auto& ch : rec.chunks)
    for (float s : ch.samples) ASSERT_EQ(s, 0.0f);
}

TEST(Converter, RefusesPartFramesAndReportsARefusedChunk) {
  Recorder rec;
  auto converter = NotetakerAudioConverter::create(16000, 2, rec.emit());
  ASSERT_TRUE(converter);
  // Three samples in two channels are one and a half frames.
  EXPECT_FALSE((*converter)->convert(std::vector<float>(3, 0.0f), 0));
  Recorder refusing;
  refusing.refuse_from = 0;
  auto c = NotetakerAudioConverter::create(16000, 1, refusing.emit());
  ASSERT_TRUE(c);
  // 16 s of audio fills a chunk inside the conversion, which is refused.
  EXPECT_FALSE((*c)->convert(std::vector<float>(256000, 0.1f), 0));
  // The refusal is remembered, so finishing fails too without offering another chunk.
  EXPECT_FALSE((*c)->finish());
  EXPECT_EQ(refusing.calls, 1);
}

TEST(Converter, FinishWithoutInputOnlyFlushes) {
  Recorder rec;
  auto converter = NotetakerAudioConverter::create(44100, 1, rec.emit());
  ASSERT_TRUE(converter);
  EXPECT_TRUE((*converter)->finish());
  EXPECT_EQ(rec.calls, 0);
  EXPECT_EQ((*converter)->next_milliseconds(), 0u);
}

}  // namespace
}  // namespace corvane::meeting_audio
