// Mixing several recordings of one format into one stream on the host clock: the outputs that
// play during a meeting, each recorded through its own monitor, become the one system-audio
// stream.
//
// Each input's frames are queued as they arrive; mix_until() emits, for every moment up to
// `latency` before now, the sum of what each input holds for it. An input that has nothing yet
// for a moment (it is late, or stalled) adds silence there and keeps its frames for the next
// mix, so a late delivery is heard a little later rather than lost; an input that runs ahead by
// more than `max_backlog` (its device's clock is faster than the host's) drops its oldest frames
// down to `latency`. An input that joins later starts `latency` behind as well. The stream's
// timeline starts with the first frames of the first input and starts again once the last input has
// been removed. Emitted buffers hold at most kMaxMixFrames frames, with the host time of their
// first frame: consecutive and increasing.
//
// Not thread-safe: its owner serialises the calls. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "base/clock.hpp"

namespace corvane::platform::linux_audio {

inline constexpr std::size_t kMaxMixFrames = 8192;

class AudioMix {
 public:
  // `frames` interleaved 32-bit float frames of `channels` channels, the host time of the first.
  using Emit = std::function<void(const float* frames, std::size_t count, Clock::Duration host)>;

  AudioMix(std::uint32_t channels, double sample_rate, Clock::Duration latency,
           Clock::Duration max_backlog);
  AudioMix(const AudioMix&) = delete;
  AudioMix& operator=(const AudioMix&) = delete;

  // Queues `count` frames of input `key` (a new key is a new input) that arrived at `now`.
  void push(std::uint32_t key, const float* frames, std::size_t count, Clock::Duration now);
  // Forgets input `key` and what it still holds.
  void remove(std::uint32_t key);
  // Emits everything due at `now`.
  void mix_until(Clock::Duration now, const Emit& emit);

 private:
  struct Input {
    std::vector<float> samples;
    std::size_t head = 0;  // samples already mixed or dropped
    std::size_t frames(std::uint32_t channels) const;
    void consume(std::size_t frames, std::uint32_t channels);
  };

  std::size_t frames_in(Clock::Duration span) const;

  const std::uint32_t channels_;
  const double rate_;
  const std::size_t latency_frames_;
  const std::size_t backlog_frames_;
  Clock::Duration latency_;
  std::map<std::uint32_t, Input> inputs_;
  // The timeline: the host time of its first frame, and how many frames it has emitted.
  bool anchored_ = false;
  Clock::Duration origin_{};
  std::uint64_t emitted_ = 0;
  std::vector<float> out_;
};

}  // namespace corvane::platform::linux_audio
