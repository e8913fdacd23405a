// The meeting audio session: records the microphone (source 0) and the system's audio (source 1)
// at once, converts each to 16 kHz mono and hands chunks of at most 15 s to the samples callback;
// reports the one failure of a run to the failure callback.
//
// The session runs on two serial queues of its own: "sh.zarqo.notetaker.capture" (start,
// teardown, the abort's delivery, the configuration check and the microphone health timer) and
// "sh.zarqo.notetaker.convert" (every conversion, the final flush, hence every samples callback).
// Captured buffers enter from the platform's threads under a budget of 128 buffers and 8 MiB in
// flight; a run is aborted once, by its first abort, and its failure is delivered after its
// teardown has flushed the last chunks (microphone first). Everything the platform calls back
// into holds the session weakly.
//
// Threads: every method may be called from any thread; start and stop wait for the lifecycle
// queue and refuse (code 4) when called on one of the session's queues, that is from inside a
// callback. Not copyable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.hpp"
#include "meeting_audio/audio_converter.hpp"
#include "meeting_audio/serial_queue.hpp"
#include "platform/meeting_audio.hpp"
#include "zarqo/notetaker_audio.h"

namespace corvane::meeting_audio {

// At most this many buffers, and this many bytes of captured data, in flight.
inline constexpr std::int64_t kMaxPendingBuffers = 128;
inline constexpr std::int64_t kMaxPendingBytes = 8388608;
inline constexpr std::size_t kMaxBufferFrames = 8192;
// A microphone that has delivered nothing for longer than this ends the run.
inline constexpr Clock::Duration kMicrophoneSilenceLimit = std::chrono::seconds(4);
inline constexpr Clock::Duration kHealthPeriod = std::chrono::seconds(1);

class NotetakerAudioSession : public std::enable_shared_from_this<NotetakerAudioSession> {
 public:
  // Requires both callbacks.
  static std::shared_ptr<NotetakerAudioSession> create(
      std::shared_ptr<platform::MeetingAudio> platform, void* context,
      zarqo_notetaker_audio_samples_fn samples, zarqo_notetaker_audio_failure_fn failure);
  ~NotetakerAudioSession();
  NotetakerAudioSession(const NotetakerAudioSession&) = delete;
  NotetakerAudioSession& operator=(const NotetakerAudioSession&) = delete;

  // A start code (see zarqo/notetaker_audio.h).
  std::int32_t start(const std::optional<std::string>& microphone);
  // Disables the failure callback, tears the run down (delivering the last chunks) and answers a
  // stop code.
  std::int32_t stop();
  // Ends the running capture with `code`; only the first abort of a run counts, and nothing
  // happens when the session does not accept audio.
  void abort(std::int32_t code, std::string_view reason);
  // Accepts audio, or still holds platform resources.
  bool is_live();
  // Whether the calling thread is one of the session's queues.
  bool on_own_queue() const;
  // The captured buffers admitted and not yet converted, and their bytes.
  struct InFlight {
    std::int64_t buffers = 0;
    std::int64_t bytes = 0;
  };
  InFlight in_flight();

 private:
  struct Private {};

 public:
  NotetakerAudioSession(Private, std::shared_ptr<platform::MeetingAudio> platform, void* context,
                        zarqo_notetaker_audio_samples_fn samples,
                        zarqo_notetaker_audio_failure_fn failure);

 private:
  // Switches the failure callback on and off; a callback in progress holds the switch.
  class FailureDelivery {
   public:
    void enable();
    void disable();
    bool enabled();

   private:
    Mutex lock_;
    bool enabled_ GUARDED_BY(lock_) = false;
  };

  std::int32_t start_on_lifecycle(const std::optional<std::string>& microphone);
  std::int32_t tear_down(bool flush);
  void deliver_failure(std::int32_t code);
  void enqueue_buffer(const void* data, std::size_t bytes, bool is_system,
                      Clock::Duration host_time);
  void handle_system_input(const void* data, std::size_t bytes, Clock::Duration host_time);
  bool reserve_buffer(std::int64_t bytes, bool is_system);
  void release_buffer(std::int64_t bytes);
  void convert_buffer(const std::vector<float>& copy, bool is_system, std::uint64_t start_ms);
  bool deliver_chunk(std::uint32_t source, std::span<const float> samples, std::uint64_t start_ms,
                     std::uint64_t end_ms);
  void health_check();
  void check_microphone_configuration(std::uint64_t run);
  void on_microphone_event(platform::MeetingAudioEvent event, std::uint64_t run);
  void on_system_event(platform::MeetingAudioEvent event);
  platform::MeetingAudioHandlers handlers(bool is_system);
  ChunkEmit emit_for(std::uint32_t source);

  const std::shared_ptr<platform::MeetingAudio> platform_;
  Clock& clock_;
  void* const context_;
  const zarqo_notetaker_audio_samples_fn samples_callback_;
  const zarqo_notetaker_audio_failure_fn failure_callback_;
  std::unique_ptr<SerialQueue> lifecycle_;
  std::unique_ptr<SerialQueue> processing_;
  FailureDelivery failure_delivery_;

  Mutex gate_;
  std::condition_variable pending_empty_;
  bool accepting_ GUARDED_BY(gate_) = false;
  bool resources_remain_ GUARDED_BY(gate_) = false;
  std::int64_t pending_buffers_ GUARDED_BY(gate_) = 0;
  std::int64_t pending_bytes_ GUARDED_BY(gate_) = 0;
  Clock::Duration last_microphone_time_ GUARDED_BY(gate_){0};

  // Touched only on the lifecycle queue. `origin_` is written before accepting_ becomes true and
  // read only after a reservation under gate_.
  bool started_ = false;
  std::int32_t failure_ = 0;
  Clock::Duration origin_{0};
  std::uint64_t run_ = 0;
  std::unique_ptr<platform::MeetingAudioStream> microphone_;
  std::unique_ptr<platform::MeetingAudioStream> system_;
  platform::MicrophoneConfiguration microphone_started_with_;
  std::optional<SerialQueue::TimerId> health_timer_;
  std::unique_ptr<platform::SleepWatch> sleep_watch_;

  // Written on the lifecycle queue before accepting_ becomes true; read by the platform's
  // threads only after a look at accepting_ under gate_.
  std::size_t microphone_bytes_per_frame_ = 0;
  std::size_t system_bytes_per_frame_ = 0;

  // Set on the lifecycle queue before accepting_ becomes true, used and cleared on the
  // processing queue.
  std::unique_ptr<NotetakerAudioConverter> microphone_converter_;
  std::unique_ptr<NotetakerAudioConverter> system_converter_;
};

}  // namespace corvane::meeting_audio
