#include "platform/linux/audio_mix.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane::platform::linux_audio {

std::size_t AudioMix::Input::frames(std::uint32_t channels) const {
  return (samples.size() - head) / channels;
}

void AudioMix::Input::consume(std::size_t count, std::uint32_t channels) {
  head += count * channels;
  // Compacted once the consumed part outweighs the rest, so that a queue never grows with the
  // meeting's length.
  if (head > samples.size() / 2) {
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

AudioMix::AudioMix(std::uint32_t channels, double sample_rate, Clock::Duration latency,
                   Clock::Duration max_backlog)
    : channels_(channels),
      rate_(sample_rate),
      latency_frames_(frames_in(latency)),
      backlog_frames_(frames_in(latency) + frames_in(max_backlog)),
      latency_(latency) {}

std::size_t AudioMix::frames_in(Clock::Duration span) const {
  return static_cast<std::size_t>(std::chrono::duration<double>(span).count() * rate_);
}

void AudioMix::push(std::uint32_t key, const float* frames, std::size_t count,
                    Clock::Duration now) {
  if (count == 0) return;
  const bool anchoring = !anchored_;
  if (anchoring) {
    // The first frame was captured about as long before now as the delivery lasts.
    anchored_ = true;
    emitted_ = 0;
    origin_ = now - std::chrono::duration_cast<Clock::Duration>(
                        std::chrono::duration<double>(static_cast<double>(count) / rate_));
  }
  auto [at, added] = inputs_.try_emplace(key);
  Input& input = at->second;
  // An input that joins a running timeline starts `latency` behind, as the others run: its
  // frames then land about where they were captured, and it has the same room for late
  // deliveries.
  if (added && !anchoring) input.samples.assign(latency_frames_ * channels_, 0.0f);
  input.samples.insert(input.samples.end(), frames, frames + count * channels_);
}

void AudioMix::remove(std::uint32_t key) {
  inputs_.erase(key);
  if (inputs_.empty()) anchored_ = false;
}

void AudioMix::mix_until(Clock::Duration now, const Emit& emit) {
  if (!anchored_ || now - latency_ <= origin_) return;
  const auto due = static_cast<std::uint64_t>(
      std::floor(std::chrono::duration<double>(now - latency_ - origin_).count() * rate_));
  while (emitted_ < due) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(due - emitted_, kMaxMixFrames));
    out_.assign(n * channels_, 0.0f);
    for (auto& [key, input] : inputs_) {
      const std::size_t take = std::min(n, input.frames(channels_));
      const float* from = input.samples.data() + input.head;
      for (std::size_t i = 0; i < take * channels_; ++i) out_[i] += from[i];
      input.consume(take, channels_);
    }
    const auto host =
        origin_ + std::chrono::duration_cast<Clock::Duration>(
                      std::chrono::duration<double>(static_cast<double>(emitted_) / rate_));
    emitted_ += n;
    emit(out_.data(), n, host);
  }
  for (auto& [key, input] : inputs_) {
    if (input.frames(channels_) > backlog_frames_)
      input.consume(input.frames(channels_) - latency_frames_, channels_);
  }
}

}  // namespace corvane::platform::linux_audio
