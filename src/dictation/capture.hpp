// Opening a dictation job and closing its recording.
//
// `capture_start` checks that a job may start (phase, engine readiness), picks up a fresh
// practice session, starts the recorder and moves to recording with a new job id.
// `capture_stop` stops the recorder and reduces the recording to 16 kHz mono while holding the
// state lock (so no transition can come between its phase check and the move to transcribing),
// then starts capturing the insertion and correction targets of the focused application so the
// text can later go back where the user was typing. That capture asks the main thread and the
// focused application while the transcription asks the speech worker, so the two run side by
// side: the pipeline waits for the targets only once the transcript is there. Both hold the
// operation lock throughout and are the timing stages "capture_start" and "capture_stop".
//
// A recording that a stop obtains is either handed on (the answer), kept by the job for a retry,
// or has its temporary WAV deleted; none is left behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/reduction.hpp"
#include "base/expected.hpp"
#include "dictation/coordinator.hpp"
#include "error.hpp"
#include "store/repository.hpp"

namespace corvane::dictation {

// A stopped recording on its way to the pipeline: the job at its transcribing revision, and the
// capture of its targets.
struct RecordingToTranscribe {
  JobRef job;
  audio::CapturedAudio recording;
  TargetCapture targets;
};

// `started_at_utc`: the database clock's text, read by the caller. No device id means the
// recorder's default input. Answers the published recording snapshot, or: busy (operation held,
// phase not idle/saved/practice_ready/cancelled, engine checking or loading), model_load (engine
// needs repair), or the recorder's code, in which case the job is in error {code, null, false}
// with a new job id and that snapshot was published.
expected<DictationSnapshot, ErrorCode> capture_start(DictationCoordinator& coordinator,
                                                     std::string started_at_utc,
                                                     std::optional<std::string> device_id);

// The body of start_dictation: capture_start at the database clock's time, read before the
// capture starts (database_unavailable when it cannot be read).
expected<DictationSnapshot, ErrorCode> start_dictation(DictationCoordinator& coordinator,
                                                       const store::Repository& repository,
                                                       const std::optional<std::string>& device_id);

// The recording to transcribe (its transcribing snapshot published), none (the job ended here:
// cancelled for no speech, or in error, and that end was published), or busy (no recording, or
// a lock held or poisoned).
expected<std::optional<RecordingToTranscribe>, ErrorCode> capture_stop(
    DictationCoordinator& coordinator);

// As capture_stop, but only while `session_id` is the recorder's current session (busy
// otherwise): the stop of a recording that reached the recorder's length limit.
expected<std::optional<RecordingToTranscribe>, ErrorCode> capture_stop_session(
    DictationCoordinator& coordinator, std::uint64_t session_id);

// Starts capturing the targets on a thread of its own (not for practice jobs), once the previous
// job's capture has ended so two never overlap, and answers the recording with that capture. The
// pipeline waits for it after the transcription: a failed capture fails the job (retryable, the
// recording kept), and a job that changed meanwhile has its recording deleted there. busy, with
// the recording's temporary WAV deleted, when the state lock is poisoned. Also used by the
// transcription retry.
expected<std::optional<RecordingToTranscribe>, ErrorCode> begin_transcription(
    DictationCoordinator& coordinator, RecordingToTranscribe recording);

// The outcome of the job's target capture, once it has ended (success for a job that captures
// nothing).
expected<void, ErrorCode> wait_for_targets(const TargetCapture& targets);

// After a failed reduction, with the state lock held: stops the recorder and reduces what it
// captured with salvage on. Samples become the job's kept recording (answers true: a retry can
// transcribe them); otherwise the recorder is stopped, a temporary WAV is deleted and the answer
// is false.
bool salvage_recording(DictationCoordinator& coordinator, DictationState& state);

// With the state lock held and the phase recording: ends the recording with the device's error,
// keeping what it captured for a retry. Answers the snapshot to publish (none when the job moved).
std::optional<DictationSnapshot> fail_recording_for_device(DictationCoordinator& coordinator,
                                                           DictationState& state, ErrorCode code);

}  // namespace corvane::dictation
