// The capture of a meeting's two sound sources: the microphone and everything the computer plays
// (system audio), as the meeting audio session needs them.
//
// The facility opens one stream per source. A stream is opened stopped, reports its format, and
// delivers captured buffers once started: 32-bit float interleaved frames at the format's rate
// and channel count, at most 8,192 frames per buffer, never empty, each with the host time of its
// first frame on clock(). It reports events that end a run (its device went away, its rate or
// format changed) and, for the microphone, configuration changes that the session checks against
// configuration(). The microphone is resolved by resolve_microphone's rules: a stored identifier
// is only ever matched against the listed inputs, so a monitor of an output never poses as the
// microphone.
//
// Threads: every method may be called from any thread, but a stream's methods are never called
// from inside its own handlers. A stream's handlers run on the implementation's threads, one call
// at a time per stream, until close() has returned true; they must not block for long. Streams
// and the facility are not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/expected.hpp"

namespace corvane::platform {

// Samples are 32-bit float, interleaved.
struct MeetingAudioFormat {
  double sample_rate = 0;
  std::uint32_t channels = 0;
  std::size_t bytes_per_frame() const { return channels * sizeof(float); }
  bool operator==(const MeetingAudioFormat&) const = default;
};

// What a microphone stream looks like now.
struct MicrophoneConfiguration {
  bool running = false;
  // The device the stream records; nothing when it cannot be read.
  std::optional<std::string> device;
  MeetingAudioFormat format;
};

enum class MeetingAudioEvent {
  // The stream's device went away (or came back in another state).
  device_alive_changed,
  // The device's nominal sample rate changed (microphone).
  sample_rate_changed,
  // The captured format changed (system audio).
  format_changed,
  // Something about the stream changed; the session compares configuration() with what it
  // started with (microphone).
  configuration_changed,
};

struct MeetingAudioHandlers {
  // One captured buffer: `bytes` bytes of interleaved frames at `data` (which may be null for a
  // damaged buffer), valid only during the call; `host_time` on clock().
  std::function<void(const void* data, std::size_t bytes, Clock::Duration host_time)> on_buffer;
  std::function<void(MeetingAudioEvent event)> on_event;
};

class MeetingAudioStream {
 public:
  MeetingAudioStream() = default;
  MeetingAudioStream(const MeetingAudioStream&) = delete;
  MeetingAudioStream& operator=(const MeetingAudioStream&) = delete;
  // Requires a closed stream (close() answered true) or one whose close failed: a stream that
  // could not be released is kept by its owner for the rest of the process.
  virtual ~MeetingAudioStream() = default;

  // The format of every buffer the stream delivers; fixed for the stream's life.
  virtual MeetingAudioFormat format() const = 0;
  // Starts delivering. 0 on success; otherwise 1 when the system's privacy control refuses the
  // capture, 6 for another failure of a microphone stream and 7 of a system-audio stream.
  virtual std::int32_t start() = 0;
  // The stream as it is now (meaningful for microphone streams).
  virtual MicrophoneConfiguration configuration() = 0;
  // Stops delivery and releases the stream. True: no handler is running and none will run.
  // False: something could not be released; handlers may still run, and close may be tried
  // again.
  virtual bool close() = 0;
};

// Watches for the machine going to sleep; destroying it stops the watch (the handler is then not
// running and never runs again).
class SleepWatch {
 public:
  virtual ~SleepWatch() = default;
};

class MeetingAudio {
 public:
  MeetingAudio() = default;
  MeetingAudio(const MeetingAudio&) = delete;
  MeetingAudio& operator=(const MeetingAudio&) = delete;
  virtual ~MeetingAudio() = default;

  // The host clock: buffer host times, the session's health timer and its stamps use it. Lives
  // as long as the facility.
  virtual Clock& clock() = 0;
  // Whether the microphone may be recorded.
  virtual bool microphone_authorized() = 0;
  // Opens (stopped) a stream of the microphone that resolve_microphone picks for `device_id`
  // (nothing: the system's default input). The error is a start code: 6.
  virtual expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_microphone(
      const std::optional<std::string>& device_id, MeetingAudioHandlers handlers) = 0;
  // Opens (stopped) a stream of everything the computer plays. The error is a start code: 1 when
  // the system's privacy control refuses it, 7 otherwise.
  virtual expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_system_audio(
      MeetingAudioHandlers handlers) = 0;
  // Calls `on_sleep` (on a thread of the facility's) each time the machine is about to sleep;
  // null when sleep cannot be watched.
  virtual std::unique_ptr<SleepWatch> watch_sleep(std::function<void()> on_sleep) = 0;
  // One diagnostic line of the meeting audio session ("error" or "default" level).
  virtual void log(std::string_view level, std::string_view line) = 0;
};

// One input the microphone may be chosen from.
struct MicrophoneCandidate {
  std::optional<std::string> uid;   // nothing when it cannot be read
  std::optional<std::string> name;  // nothing when it cannot be read
};

// The position in `inputs` of the microphone for a stored identifier. A leading "CoreAudio:"
// prefix in any letter case is dropped, the rest keeps its case; then the first input whose uid
// or name equals it exactly is chosen, the uid tried before the name of the same input. An empty
// identifier is looked up like any other. Nothing when no input matches.
std::optional<std::size_t> resolve_microphone(const std::vector<MicrophoneCandidate>& inputs,
                                              std::string_view device_id);

}  // namespace corvane::platform
