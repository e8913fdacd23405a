// Internals shared by the recorder and the reduction: one capture session's state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/recorder.hpp"
#include "base/mutex.hpp"
#include "base/poisonable.hpp"

namespace corvane::audio::detail {

// Interleaved samples in chunks that the capture thread allocates ahead, so the real-time
// callback appends without allocating. The chunk tables are sized for the longest recording up
// front and never reallocate.
class SampleBuffer {
 public:
  // Capture thread, before the stream starts.
  void prepare(std::size_t chunk_samples, std::size_t max_samples, std::size_t spare_chunks);
  // Real-time thread: appends what fits below the limit; false when the buffer was busy and the
  // block was dropped.
  bool try_append(const float* samples, std::size_t count);
  // Capture thread: keeps at least two chunks ready.
  void refill();
  bool reached_limit() const { return reached_limit_.load(std::memory_order_acquire); }
  std::vector<float> copy_out();
  // Holds the buffer as a stop's copy does; blocks arriving meanwhile are dropped.
  std::unique_lock<Mutex> hold() { return std::unique_lock<Mutex>(mu_); }

 private:
  Mutex mu_;
  std::size_t chunk_samples_ GUARDED_BY(mu_) = 0;
  std::size_t max_samples_ GUARDED_BY(mu_) = 0;
  std::size_t total_ GUARDED_BY(mu_) = 0;
  std::vector<std::unique_ptr<float[]>> chunks_ GUARDED_BY(mu_);
  std::vector<std::unique_ptr<float[]>> spare_ GUARDED_BY(mu_);
  std::atomic<bool> reached_limit_{false};
};

// Single-producer single-consumer hand-off of level readings out of the real-time thread.
class LevelRing {
 public:
  bool push(const LevelReading& r);
  bool pop(LevelReading* r);

 private:
  static constexpr std::size_t kSize = 32;
  std::array<LevelReading, kSize> items_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

struct StartReport {
  bool ok = false;
  ErrorCode code = ErrorCode::no_microphone;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

struct SessionCore {
  SessionCore(Clock& c, std::uint64_t session_id, bool keep)
      : clock(c), id(session_id), keep_samples(keep), stop_box(c), done_box(c), report_box(c) {}
  Clock& clock;
  const std::uint64_t id;
  const bool keep_samples;
  std::atomic<bool> stop_flag{false};
  // Stream health: milliseconds since the stream start of the last block.
  std::atomic<std::uint64_t> last_data_ms{0};
  std::atomic<bool> has_data{false};
  std::uint64_t first_data_ms = 0;  // written before has_data is first set
  std::atomic<bool> stream_error{false};
  std::atomic<std::int64_t> stream_start_ns{0};
  std::uint64_t next_level_ms = 0;  // real-time thread only
  SampleBuffer buffer;
  LevelRing levels;
  Mailbox<int> stop_box;
  Mailbox<int> done_box;
  Mailbox<StartReport> report_box;

  std::uint64_t elapsed_ms() {
    auto ns = clock.now().count() - stream_start_ns.load(std::memory_order_acquire);
    return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns / 1000000);
  }
};

struct RecorderSession {
  explicit RecorderSession(std::shared_ptr<SessionCore> c) : core(std::move(c)) {}
  // Dropping the session closes its stop channel, which ends a thread still running.
  ~RecorderSession() { core->stop_box.close(); }
  std::shared_ptr<SessionCore> core;
  bool started = false;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Sets the stop flag, sends the stop message and waits up to 2 s for the thread's end.
bool request_stop_and_wait(SessionCore& core);

}  // namespace corvane::audio::detail

namespace corvane::audio {

struct AudioRecorder::Shared {
  Shared(platform::AudioInput& in, std::filesystem::path dir, LevelListener listener, Clock& c)
      : input(in), clock(c), temporary_dir(std::move(dir)), level_listener(std::move(listener)) {}
  platform::AudioInput& input;
  Clock& clock;
  const std::filesystem::path temporary_dir;
  const LevelListener level_listener;
  Mutex flag_mu;
  std::shared_ptr<std::atomic<bool>> microphone_in_use GUARDED_BY(flag_mu) =
      std::make_shared<std::atomic<bool>>(false);
  Poisonable<std::shared_ptr<const FailureHandler>> failure_handler;
  Poisonable<std::shared_ptr<const LengthLimitHandler>> limit_handler;
  Poisonable<std::unique_ptr<detail::RecorderSession>> session;
  std::atomic<std::uint64_t> next_session_id{1};

  std::shared_ptr<std::atomic<bool>> flag() {
    MutexLock l(flag_mu);
    return microphone_in_use;
  }
};

}  // namespace corvane::audio
