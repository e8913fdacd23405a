// Meeting audio conversion and chunking: one converter per source of a meeting recording turns
// the source's captured buffers (32-bit float, interleaved, at the device's rate and channel
// count) into 16 kHz mono 32-bit float, and its chunker cuts that stream into chunks of at most
// 240,000 samples (15 s), each stamped with its start and end in milliseconds since the start of
// the run.
//
// The downmix is the mean of the channels of a frame; the rate conversion is a streaming libsoxr
// resampler (its default high quality, one thread), drained at the end of a run by finish().
// Stamps follow the capture stamps of the buffers and the sample counts of the chunks; no stamp
// is adjusted, so consecutive chunks of one source may overlap or leave a gap of a few
// milliseconds.
//
// Threads: neither class takes a lock; one converter (and its chunker) is used by one thread at a
// time, the session's conversion queue. Objects are not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/expected.hpp"

namespace corvane::meeting_audio {

inline constexpr double kOutputRate = 16000.0;
// 15 s at 16 kHz.
inline constexpr std::size_t kChunkSamples = 240000;
inline constexpr std::uint64_t kSamplesPerMs = 16;
inline constexpr std::size_t kCapacityMargin = 64;
inline constexpr std::size_t kDrainFrames = 4096;
inline constexpr int kMaxDrainConversions = 4;
inline constexpr double kMinInputRate = 8000.0;
inline constexpr double kMaxInputRate = 192000.0;
inline constexpr std::uint32_t kMaxInputChannels = 32;

// A failing step of the meeting audio session: `code` becomes the result of start.
struct NotetakerAudioNativeError {
  std::int32_t code = 0;
};

// Takes one chunk: true when it was taken. The samples are valid only during the call.
using ChunkEmit = std::function<bool(std::span<const float> samples, std::uint64_t start_ms,
                                     std::uint64_t end_ms)>;

class NotetakerAudioChunker {
 public:
  explicit NotetakerAudioChunker(ChunkEmit emit);
  NotetakerAudioChunker(const NotetakerAudioChunker&) = delete;
  NotetakerAudioChunker& operator=(const NotetakerAudioChunker&) = delete;

  // Adds samples whose first one was captured at `at_ms`; every chunk that fills up on the way is
  // emitted at once. False once a chunk was refused (now or earlier): a refused chunker stays
  // refused and emits nothing again. An empty list answers true and changes nothing.
  bool append(std::span<const float> samples, std::uint64_t at_ms);
  // Emits the chunk being filled, if any (true when there is none). Its end is its start plus
  // its length in whole milliseconds, at least 1.
  bool flush();

  bool failed() const { return failed_; }
  std::size_t pending_samples() const { return pending_.size(); }

 private:
  ChunkEmit emit_;
  std::vector<float> pending_;
  std::uint64_t start_ = 0;
  bool failed_ = false;
};

class NotetakerAudioConverter {
 public:
  // A converter for buffers of `channels` interleaved 32-bit float channels at `sample_rate`;
  // code 4 for a rate outside 8,000..192,000 Hz, a channel count outside 1..32, or a resampler
  // that cannot be made.
  static expected<std::unique_ptr<NotetakerAudioConverter>, NotetakerAudioNativeError> create(
      double sample_rate, std::uint32_t channels, ChunkEmit emit);
  ~NotetakerAudioConverter();
  NotetakerAudioConverter(const NotetakerAudioConverter&) = delete;
  NotetakerAudioConverter& operator=(const NotetakerAudioConverter&) = delete;

  // Converts one buffer of whole interleaved frames whose first frame was captured at
  // `start_ms` and appends the output to the chunker at that stamp. False for a buffer that is
  // not whole frames, a resampler error, or a chunk the chunker's emit refused.
  bool convert(std::span<const float> interleaved, std::uint64_t start_ms);
  // Drains the resampler (at most four drain conversions of 4,096 frames), appends what it gives
  // after the last output, and flushes the chunker, also when the drain failed: what was
  // converted is always delivered. False on a resampler error, a refused chunk, or a drain that
  // has not ended after four conversions.
  bool finish();

  double sample_rate() const { return sample_rate_; }
  std::uint32_t channels() const { return channels_; }
  // The stamp just after the last output produced.
  std::uint64_t next_milliseconds() const { return next_milliseconds_; }
  const NotetakerAudioChunker& chunker() const { return chunker_; }

  // The output frames one conversion of `frames` input frames at `sample_rate` makes room for:
  // ceiling(frames × 16,000 / rate) plus 64.
  static std::size_t output_capacity(std::size_t frames, double sample_rate);

 private:
  struct Resampler;
  // The drain of finish(): true once the resampler has given everything.
  bool drain();
  NotetakerAudioConverter(double sample_rate, std::uint32_t channels, ChunkEmit emit,
                          std::unique_ptr<Resampler> resampler);

  const double sample_rate_;
  const std::uint32_t channels_;
  std::unique_ptr<Resampler> resampler_;
  NotetakerAudioChunker chunker_;
  std::uint64_t next_milliseconds_ = 0;
  // Kept between conversions so that a steady stream allocates nothing.
  std::vector<float> mono_;
  std::vector<float> output_;
};

// The mean of each frame's channels: `mono` gets interleaved.size() / channels values.
void downmix(std::span<const float> interleaved, std::uint32_t channels, std::vector<float>& mono);

}  // namespace corvane::meeting_audio
