// The dictation microphone: at most one capture session at a time.
//
// A session runs on its own thread "corvane-audio": it picks the input device (a saved id that
// is gone falls back to the default device), opens a 32-bit float stream, reports success once
// the first data arrives (or no_microphone after 3000 ms of silence from the stream start),
// then watches the stream: a device that stops delivering for more than 3000 ms, or reports an
// error, is lost and the failure handler hears of it on a fresh thread. Samples are kept
// interleaved as the device delivers them; `stop_and_resample` (reduction.hpp) turns them into
// the 16 kHz recording.
//
// The device's real-time callback never blocks and never allocates: it appends into chunks
// prepared ahead by the capture thread (a block that finds the buffer locked is dropped) and
// hands level readings to the capture thread through a lock-free ring; the capture thread calls
// the level listener, at most once per 34 ms of audio.
//
// `microphone_in_use` is shared with the meeting recorder: whoever claims it first owns the
// microphone and the other start answers busy. A session releases it before it reports done, so
// a start right after a stop never sees busy. A recording stops growing at the longest length
// the speech worker accepts (900 s) and the length-limit handler is told once, so the owner can
// stop it as if the user had.
//
// All functions are safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/expected.hpp"
#include "base/record_description.hpp"
#include "error.hpp"
#include "platform/audio_input.hpp"

namespace corvane::audio {

struct LevelReading {
  std::uint64_t elapsed_ms = 0;
  float rms = 0;
  float peak = 0;
};
// {"rms":…,"peak":…,"elapsed_ms":…}: its writer and its type at the command boundary are made
// from its description.
inline auto describe_record(records::Type<LevelReading>) {
  using R = LevelReading;
  return records::record<R>("LevelReading", records::member("rms", &R::rms),
                            records::member("peak", &R::peak),
                            records::member("elapsed_ms", &R::elapsed_ms));
}

// The payload of "audio://event". Only level readings are produced; the other kinds belong to
// the event's vocabulary.
struct AudioEvent {
  enum class Type { level, speech_started, speech_ended, device_lost };
  Type type = Type::level;
  LevelReading level;
};
// The event's one description, tagged by "type" in the order of Type: a level event writes its
// reading's members after the tag. Its writer and its type at the command boundary are made
// from it.
inline auto describe_union(records::Type<AudioEvent>) {
  using R = AudioEvent;
  return records::tagged_record<R>(
      "AudioEvent", "type", &R::type, records::alternative_of("level", &R::level),
      records::alternative<R>("speech_started"), records::alternative<R>("speech_ended"),
      records::alternative<R>("device_lost"));
}

using LevelListener = std::function<void(const LevelReading&)>;
using FailureHandler = std::function<void(std::uint64_t session_id, ErrorCode code)>;
using LengthLimitHandler = std::function<void(std::uint64_t session_id)>;

// The longest recording, in seconds of audio: what the speech worker accepts at 16 kHz.
inline constexpr std::uint64_t kMaximumRecordingSeconds = 900;

struct CaptureOptions {
  // The microphone check listens for levels only and keeps no samples.
  bool keep_samples = true;
};

class AudioRecorder {
 public:
  AudioRecorder(platform::AudioInput& input, std::filesystem::path temporary_dir,
                LevelListener level_listener, Clock& clock);
  // Stops a running session.
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Replaces the recorder's own microphone flag with one shared with the meeting recorder.
  void share_microphone_flag(std::shared_ptr<std::atomic<bool>> flag);
  std::shared_ptr<std::atomic<bool>> microphone_in_use() const;
  const std::filesystem::path& temporary_dir() const;
  // The clock its sessions run on.
  Clock& clock() const;

  struct Shared;
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

// Replaces the failure handler (dropped when its slot is poisoned).
void set_failure_handler(AudioRecorder& recorder, FailureHandler handler);
void set_length_limit_handler(AudioRecorder& recorder, LengthLimitHandler handler);

// Starts a session and returns once it delivers data or has failed (within 4 s, plus up to 2 s
// to stop a failed session). Errors: busy (a session exists, the microphone is claimed, or the
// slot is poisoned), no_microphone, microphone_denied. On success answers the session id.
expected<std::uint64_t, ErrorCode> start_capture_thread(AudioRecorder& recorder,
                                                        std::optional<std::string> device_id,
                                                        CaptureOptions options = {});

// Ends the current session and discards its samples. Success also when nothing runs;
// no_microphone when the thread did not confirm its end within 2 s; busy when poisoned.
expected<void, ErrorCode> stop_recorder(AudioRecorder& recorder);

// Ends the session only when it is `session_id`; success otherwise too.
expected<void, ErrorCode> stop_recorder_session(AudioRecorder& recorder, std::uint64_t session_id);

bool is_current_session(AudioRecorder& recorder, std::uint64_t session_id);
// True when `session_id` is the current session and its device has reported an error or gone
// silent too long: the failure handler hears of it, or is about to.
bool session_lost(AudioRecorder& recorder, std::uint64_t session_id);
// The id of the session the recorder holds (running, or failed and not yet stopped); none when it
// holds none or its slot is poisoned.
std::optional<std::uint64_t> current_session(AudioRecorder& recorder);

}  // namespace corvane::audio
