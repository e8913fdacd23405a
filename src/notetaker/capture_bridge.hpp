// The native capture bridge: the coordinator's MeetingAudioCapture over the one native meeting
// audio session (zarqo/notetaker_audio.h).
//
// It receives the session's chunks in on_meeting_chunk, checks and copies each and passes it
// through a hand-off queue of 4 to its thread "zarqo-meeting-chunks", which gives it to the
// capture's sample sink; a chunk the sink refuses makes the native session abort. It turns the
// first failure callback of a session into one call of the failure sink, on a thread
// "zarqo-meeting-failure" of its own. Native codes become capture errors (native_capture_error)
// and, for its own callers, note-taker errors. It never touches the database, the settings or the
// chunk files.
//
// Threads: start, stop and is_live may be called from any thread; the session lock serialises
// them and is held across the native start and stop. The callbacks never take it, never wait and
// never call a native function.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/bounded_channel.hpp"
#include "base/mutex.hpp"
#include "base/poisonable.hpp"
#include "notetaker/services.hpp"
#include "zarqo/notetaker_audio.h"

namespace corvane::notetaker {

inline constexpr std::size_t kChunkHandOffCapacity = 4;
inline constexpr std::uint32_t kMaxNativeChunkSamples = 240000;
inline constexpr std::uint64_t kMaxNativeChunkSpanMs = 15000;

// The capture error (see capture_error_code) of a native start, stop or failure code: 1 system
// audio denied (0), 2 microphone denied (1), 3 device unavailable (2), 4 capture failed (5),
// 5 busy (6), 6 microphone unavailable (3), 7 system audio unavailable (4); 0 and every other
// code capture failed. Success (0) is not an error: ask only for a failed code.
std::int32_t native_capture_error(std::int32_t native_code);

// What the two native callbacks read; its address is their context.
struct MeetingCallbackContext {
  // The sending end of the hand-off queue; taken out at stop, after which every chunk is
  // refused. A session that stayed live may still call back while a stop takes it out.
  Mutex sender_lock;
  std::optional<ChannelSender<NativeChunk>> sender GUARDED_BY(sender_lock);
  std::shared_ptr<FailureSink> failure_sink;
  std::shared_ptr<std::atomic<bool>> failed;
  std::atomic<bool> failure_delivered{false};
};

extern "C" {
// 0 when the chunk was checked, copied and queued; 1 when it is refused: no context, no
// samples, a source above 1, 0 or more than 240,000 samples, an end not after the start, a span
// of more than 15,000 ms, a sample that is not finite, no sender, or a full or closed queue.
std::int32_t on_meeting_chunk(void* ctx, std::uint32_t source, const float* samples,
                              std::uint32_t count, std::uint64_t start_ms, std::uint64_t end_ms);
// Sets `failed`; the first call of a context reports the mapped code to the failure sink on a
// detached thread.
void on_meeting_failure(void* ctx, std::int32_t code);
}

class NativeMeetingAudio final : public MeetingAudioCapture {
 public:
  NativeMeetingAudio();
  // Stops, then destroys whatever is left (a native session that stays live is left allocated
  // with its context).
  ~NativeMeetingAudio() override;
  NativeMeetingAudio(const NativeMeetingAudio&) = delete;
  NativeMeetingAudio& operator=(const NativeMeetingAudio&) = delete;

  NotetakerResult<void> start(const std::optional<std::string>& input_device_id,
                              std::shared_ptr<SampleSink> samples,
                              std::shared_ptr<FailureSink> failure) override;
  NotetakerResult<void> stop() override;
  bool is_live() override;

  struct NativeCaptureSession;

 private:
  Poisonable<std::unique_ptr<NativeCaptureSession>> session_;
};

}  // namespace corvane::notetaker
