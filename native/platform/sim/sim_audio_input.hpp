// A scripted audio system on a VirtualClock, for tests.
//
// Tests describe devices (order, input or output only, unreadable uid or name, format), the
// default device, failures (device list unreadable, stream build or start refused, a slow stop)
// and each device's data timeline relative to its stream's start: blocks at given offsets,
// periodic blocks over a span, a removal (error callback) at an offset. Blocks are delivered on
// the thread that drives the clock, at their simulated instants. Safe to use from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <map>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "platform/audio_input.hpp"

namespace corvane::platform::sim {

struct SimTimelineBlock {
  std::chrono::milliseconds at;
  std::vector<float> samples;
};

struct SimDevice {
  AudioDevice info;
  StreamFormat format{48000, 1, SampleFormat::float32};
  bool format_readable = true;
  bool open_fails = false;
  bool start_fails = false;
  std::vector<SimTimelineBlock> blocks;
  // Periodic blocks: from `periodic_from` until `periodic_until`, one every `period`.
  std::optional<std::chrono::milliseconds> periodic_from;
  std::chrono::milliseconds periodic_until{0};
  std::chrono::milliseconds period{20};
  std::vector<float> periodic_block;
  std::optional<std::chrono::milliseconds> removed_at;
  // How long stop() takes, in simulated time.
  std::chrono::milliseconds stop_takes{0};
};

class SimAudioInput final : public AudioInput {
 public:
  explicit SimAudioInput(VirtualClock& clock) : clock_(clock) {}

  void add_device(SimDevice device);
  void set_default(std::optional<std::string> handle);
  void set_list_fails(bool fails);
  // Number of streams opened so far, and of streams currently running.
  int streams_opened() const { return opened_.load(); }
  int streams_running() const { return running_.load(); }
  std::string last_opened() const {
    MutexLock l(mu_);
    return last_opened_;
  }

  std::optional<std::vector<AudioDevice>> devices() override;
  std::optional<AudioDevice> default_input_device() override;
  std::optional<StreamFormat> input_format(const std::string& handle) override;
  std::unique_ptr<AudioInputStream> open_stream(const std::string& handle,
                                                const StreamFormat& format,
                                                AudioDataCallback on_data,
                                                AudioErrorCallback on_error) override;

 private:
  class Stream;
  VirtualClock& clock_;
  mutable Mutex mu_;
  std::vector<SimDevice> devices_ GUARDED_BY(mu_);
  std::optional<std::string> default_ GUARDED_BY(mu_);
  bool list_fails_ GUARDED_BY(mu_) = false;
  std::string last_opened_ GUARDED_BY(mu_);
  std::atomic<int> opened_{0};
  std::atomic<int> running_{0};
};

}  // namespace corvane::platform::sim
