// What the note-taker's coordinator talks to, and the messages its channels carry.
//
// Four narrow services stand between the coordinator and the outside: `NotetakerEvents` (the
// pages and the bar), `MeetingAudioCapture` (the native capture of the microphone and the
// system's audio), `MeetingSpeech` (the on-device transcriber) and the two callbacks a running
// capture reports through, `SampleSink` and `FailureSink`. Tests script each of them.
//
// Threads: every service may be called from any thread, also from several at once; none of them
// is ever called with a note-taker lock held, except `MeetingAudioCapture::is_live`, which may be
// asked while the meeting state lock is held and therefore must never call back into the
// note-taker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_writer.hpp"
#include "base/record_description.hpp"
#include "notetaker/records.hpp"

namespace corvane::notetaker {

// The recording phases; the numeric code is the position.
enum class NotetakerPhase : std::uint8_t {
  idle,
  starting,
  recording,
  stopping,
  paused,
  processing,
  error,
};
std::string_view phase_name(NotetakerPhase phase);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> phase_names();
inline auto describe_enum(records::Type<NotetakerPhase>) {
  return records::enumeration<NotetakerPhase>("NotetakerPhase", phase_names());
}
void write_value(json::Writer& w, NotetakerPhase phase);

// The published view of the meeting state ("notetaker://state" and the command replies).
struct NotetakerSnapshot {
  std::optional<std::string> note_id;
  NotetakerPhase phase = NotetakerPhase::idle;
  std::uint64_t elapsed_ms = 0;
  bool microphone_active = false;
  bool system_audio_active = false;
  std::optional<NotetakerError> error;

  bool operator==(const NotetakerSnapshot&) const = default;
};
inline auto describe_record(records::Type<NotetakerSnapshot>) {
  using R = NotetakerSnapshot;
  return records::record<R>("NotetakerSnapshot", records::member("note_id", &R::note_id),
                            records::member("phase", &R::phase),
                            records::member("elapsed_ms", &R::elapsed_ms),
                            records::member("microphone_active", &R::microphone_active),
                            records::member("system_audio_active", &R::system_audio_active),
                            records::member("error", &R::error));
}

// One piece of meeting audio on its way to the chunk writer. Times are relative to the start of
// the native capture; offset_ms places them on the note's timeline.
struct CapturedChunk {
  std::string note_id;
  std::string locale;
  std::vector<float> samples;  // 16 kHz mono
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  NotetakerSource source = NotetakerSource::microphone;
  std::uint64_t generation = 0;
  std::uint64_t offset_ms = 0;
};

// Closes a capture (or a transcription retry): the commit thread applies `target` after every
// chunk that was sent before the marker.
struct EndMarker {
  std::uint64_t generation = 0;
  NotetakerPhase target = NotetakerPhase::idle;
};

struct CommitRequest {
  PendingNotetakerChunk chunk;
  std::uint64_t generation = 0;
};

using ChunkMessage = std::variant<CapturedChunk, EndMarker>;
using CommitMessage = std::variant<CommitRequest, EndMarker>;

inline constexpr std::size_t kChunkChannelCapacity = 4;
inline constexpr std::size_t kCommitChannelCapacity = 64;

// The pages' and the bar's view of the note-taker. Fire and forget: neither call reports a
// failure. Must be called without the meeting state lock held.
class NotetakerEvents {
 public:
  virtual ~NotetakerEvents() = default;
  // Publishes the snapshot as "notetaker://state" and brings the bar up to date.
  virtual void state(NotetakerSnapshot snapshot) = 0;
  // Announces that the stored content of a note changed ("notetaker://changed").
  virtual void changed(std::string_view note_id) = 0;
};

// One finished chunk as the native capture delivers it.
struct NativeChunk {
  NotetakerSource source = NotetakerSource::microphone;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::vector<float> samples;
};

// Receives every chunk of one capture, in order, on the native capture's chunk thread. Never
// waits. False means refused: the capture must then abort.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual bool forward_samples(NativeChunk chunk) = 0;
};

// Receives the one failure report of a capture (a capture error code, see
// capture_error_code). Returns at once.
class FailureSink {
 public:
  virtual ~FailureSink() = default;
  virtual void on_capture_failure(std::int32_t capture_error) = 0;
};

// The native meeting capture: one capture at a time.
class MeetingAudioCapture {
 public:
  virtual ~MeetingAudioCapture() = default;
  // Starts capturing from the input device (none: the system default) and the system's audio;
  // chunks go to `samples`, the first failure to `failure`. On an error nothing keeps running
  // unless is_live says so.
  virtual NotetakerResult<void> start(const std::optional<std::string>& input_device_id,
                                      std::shared_ptr<SampleSink> samples,
                                      std::shared_ptr<FailureSink> failure) = 0;
  // Stops the capture; chunks already delivered stay delivered. A failed stop may leave the
  // capture live.
  virtual NotetakerResult<void> stop() = 0;
  // Whether the native capture still delivers audio or still holds resources.
  virtual bool is_live() = 0;
};

// The on-device transcriber for meetings.
class MeetingSpeech {
 public:
  virtual ~MeetingSpeech() = default;
  // Makes sure the transcriber can handle the locale now: "speech_unavailable" or
  // "speech_failed" otherwise. May block for up to two minutes.
  virtual NotetakerResult<void> prepare_locale(std::string_view locale) = 0;
  // The text of one chunk's WAV file (possibly empty or only white space): "speech_failed" for
  // audio that cannot be read or a failed transcription, "speech_unavailable" when the locale
  // cannot be served. May block for up to two minutes.
  virtual NotetakerResult<std::string> transcribe(const std::filesystem::path& wav,
                                                  std::string_view locale) = 0;
};

}  // namespace corvane::notetaker
