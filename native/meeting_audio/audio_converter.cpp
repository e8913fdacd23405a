/*
 * Mixes each captured buffer down to mono, feeds it through a streaming resampler and passes the
 * output to the chunker, which calls emit from inside the append that fills a chunk. After
 * convert() part of the signal may still sit in the resampler and in a half-filled chunk, so a run
 * has to end with finish(), which empties the first into the second and then emits the rest. A
 * refused chunk latches in the chunker and comes back as false from both calls.
 */
#include "meeting_audio/audio_converter.hpp"

#include <soxr.h>

#include <cmath>
#include <utility>

namespace corvane::meeting_audio {

NotetakerAudioChunker::NotetakerAudioChunker(ChunkEmit emit) : emit_(std::move(emit)) {
  pending_.reserve(kChunkSamples);
}

bool NotetakerAudioChunker::append(std::span<const float> samples, std::uint64_t at_ms) {
  if (failed_) return false;
  std::size_t offset = 0;
  while (offset < samples.size()) {
    // A chunk takes the stamp of its first sample and keeps it through later appends. With offset
    // 8,000 in a buffer stamped 2,000 ms, the new chunk starts at 2,500 ms.
    if (pending_.empty()) start_ = at_ms + offset * 1000 / static_cast<std::uint64_t>(kOutputRate);
    std::size_t n = std::min(samples.size() - offset, kChunkSamples - pending_.size());
    pending_.insert(pending_.end(), samples.begin() + static_cast<std::ptrdiff_t>(offset),
                    samples.begin() + static_cast<std::ptrdiff_t>(offset + n));
    if (pending_.size() == kChunkSamples && !flush()) return false;
    offset += n;
  }
  return true;
}

bool NotetakerAudioChunker::flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  std::uint64_t len = pending_.size();
  // A full chunk of 240,000 samples lasts 15,000 ms. Fewer than 16 samples would round down to 0,
  // so they count as 1 ms and the end stays after the start.
  std::uint64_t duration = len * 1000 >= static_cast<std::uint64_t>(kOutputRate)
                               ? len * 1000 / static_cast<std::uint64_t>(kOutputRate)
                               : 1;
  // The span points into pending_, which must therefore stay untouched until emit returns.
  bool taken = emit_(std::span<const float>(pending_), start_, start_ + duration);
  // The storage stays for the next chunk.
  pending_.clear();
  if (!taken) {
    failed_ = true;
    return false;
  }
  return !failed_;
}

struct NotetakerAudioConverter::Resampler {
  soxr_t soxr = nullptr;
  ~Resampler() {
    if (soxr) soxr_delete(soxr);
  }
};

// `channels` must not be 0, since it divides here; create() refuses such a converter. Samples
// after the last whole frame are ignored.
void downmix(std::span<const float> interleaved, std::uint32_t channels, std::vector<float>& mono) {
  std::size_t frames = interleaved.size() / channels;
  mono.resize(frames);
  const float* in = interleaved.data();
  if (channels == 2) {
    for (std::size_t i = 0; i < frames; ++i) mono[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
    return;
  }
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (std::uint32_t c = 0; c < channels; ++c) sum += in[i * channels + c];
    mono[i] = sum * scale;
  }
}

// For example, 480 frames at 48,000 Hz give 160 output frames, so room is made for 224.
std::size_t NotetakerAudioConverter::output_capacity(std::size_t frames, double sample_rate) {
  return static_cast<std::size_t>(
             std::ceil(static_cast<double>(frames) * kOutputRate / sample_rate)) +
         kCapacityMargin;
}

expected<std::unique_ptr<NotetakerAudioConverter>, NotetakerAudioNativeError>
NotetakerAudioConverter::create(double sample_rate, std::uint32_t channels, ChunkEmit emit) {
  constexpr NotetakerAudioNativeError refused{4};
  // Written as a negated range check so that a NaN rate, which fails every comparison, is refused
  // too.
  if (!(sample_rate >= kMinInputRate && sample_rate <= kMaxInputRate) || channels < 1 ||
      channels > kMaxInputChannels) {
    return unexpected(refused);
  }
  auto resampler = std::make_unique<Resampler>();
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  resampler->soxr = soxr_create(sample_rate, kOutputRate, 1, &error, &io, &quality, &runtime);
  if (error || !resampler->soxr) return unexpected(refused);
  return std::unique_ptr<NotetakerAudioConverter>(
      new NotetakerAudioConverter(sample_rate, channels, std::move(emit), std::move(resampler)));
}

NotetakerAudioConverter::NotetakerAudioConverter(double sample_rate, std::uint32_t channels,
                                                 ChunkEmit emit,
                                                 std::unique_ptr<Resampler> resampler)
    : sample_rate_(sample_rate),
      channels_(channels),
      resampler_(std::move(resampler)),
      chunker_(std::move(emit)) {}

// Defined here because deleting the unique_ptr needs the complete Resampler, which the header only
// declares.
NotetakerAudioConverter::~NotetakerAudioConverter() = default;

bool NotetakerAudioConverter::convert(std::span<const float> interleaved, std::uint64_t start_ms) {
  if (interleaved.size() % channels_ != 0) return false;
  std::size_t frames = interleaved.size() / channels_;
  const float* input = interleaved.data();
  if (channels_ > 1) {
    downmix(interleaved, channels_, mono_);
    input = mono_.data();
  }
  output_.resize(output_capacity(frames, sample_rate_));
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // One call may take only part of the input, so this repeats until all of it is consumed. A pass
  // that takes nothing and gives nothing although room is left is an error, as it would otherwise
  // loop forever.
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    if (soxr_process(resampler_->soxr, input + consumed, frames - consumed, &used,
                     output_.data() + produced, output_.size() - produced, &made)) {
      return false;
    }
    consumed += used;
    produced += made;
    if (consumed == frames) break;
    // The resampler keeps the rest of the input for lack of room: give it more.
    if (used == 0 && made == 0 && produced < output_.size()) return false;
    if (produced == output_.size()) output_.resize(output_.size() * 2);
  }
  // Where drain() goes on stamping: 160 samples from a buffer stamped 1,000 ms set this to 1,010.
  // Part of a millisecond is dropped.
  next_milliseconds_ = start_ms + produced / kSamplesPerMs;
  return chunker_.append(std::span<const float>(output_.data(), produced), start_ms);
}

bool NotetakerAudioConverter::finish() {
  bool drained = drain();
  // What was converted is delivered even when the drain failed.
  bool flushed = chunker_.flush();
  return drained && flushed;
}

bool NotetakerAudioConverter::drain() {
  output_.resize(kDrainFrames);
  for (int conversion = 0; conversion < kMaxDrainConversions; ++conversion) {
    std::size_t used = 0;
    std::size_t made = 0;
    // No input marks the end of the stream: the resampler gives what it still holds.
    if (soxr_process(resampler_->soxr, nullptr, 0, &used, output_.data(), output_.size(), &made)) {
      return false;
    }
    if (made > 0) {
      if (!chunker_.append(std::span<const float>(output_.data(), made), next_milliseconds_)) {
        return false;
      }
      next_milliseconds_ += made / kSamplesPerMs;
    }
    // Less than a full buffer means the resampler had nothing more to give.
    if (made < output_.size()) return true;
  }
  // Four full buffers, 16,384 samples, came out without a short one to mark the end, so the drain
  // counts as failed.
  return false;
}

}  // namespace corvane::meeting_audio
