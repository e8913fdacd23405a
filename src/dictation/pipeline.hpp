// The dictation pipeline: one stopped recording carried through its four timed stages,
// "transcription" (the job's speech engine), "correction" (cleanup, on-device correction,
// dictionary and snippets), "insertion" (back to where the user was typing) and "persistence"
// (the history row, the retained recording, the correction observer). A practice job leaves
// after correction with its practice output.
//
// Between the stages no lock is held; before each step that changes the job the pipeline checks
// under the state lock that the job id and revision it carries are still the coordinator's, so a
// cancel always wins. A job found replaced ("stale") ends without publishing: its temporary WAV
// is deleted and the current snapshot is answered. Every other end is published: saved,
// practice_ready, cancelled or error.
//
// Persistence reserves the job's history id before it writes anything and copies (not moves)
// the temporary WAV into the retained folder, so a retried persistence reuses both the id and
// the recording; a job that already has an insertion outcome is never inserted again.
//
// Runs on a blocking thread; it blocks for the whole transcription, correction and insertion.
#pragma once

#include <optional>
#include <string_view>

#include "base/expected.hpp"
#include "dictation/capture.hpp"
#include "dictation/coordinator.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "error.hpp"

namespace corvane::dictation {

// The whole pipeline for a recording at its transcribing revision: the final snapshot, the
// current one when the job was replaced, or busy when a transition was refused.
expected<DictationSnapshot, ErrorCode> run_dictation_pipeline(DictationCoordinator& coordinator,
                                                              RecordingToTranscribe input);

// Nothing was said: transcribing → cancelled, published (busy when refused).
expected<DictationSnapshot, ErrorCode> cancel_without_speech(DictationCoordinator& coordinator,
                                                             const JobRef& job);

// The timed insertion of the corrected text (and its rich text) into the captured target.
expected<editor_insertion::InsertionOutcome, ErrorCode> insertion_stage(
    DictationCoordinator& coordinator, std::string_view text, std::optional<std::string_view> html);

// After insertion (the job inserting at `job`'s revision): keeps the outcome, retains the
// recording and saves the history row as the settings ask, deletes the temporary WAV, starts the
// correction observer for an inserted text and moves to saved. A copied or failed outcome ends in
// error {its reason, the text, not retryable}; a failed settings read, retention or history
// write in error {code, the text, retryable}.
expected<DictationSnapshot, ErrorCode> persistence_stage(
    DictationCoordinator& coordinator, const JobRef& job,
    const editor_insertion::InsertionOutcome& outcome);

// The stop of the command and the bar's accept: `capture_stop`, then the pipeline for a
// recording; the current snapshot when the stop ended the job itself; the stop's error as it is.
expected<DictationSnapshot, ErrorCode> finish_recording(DictationCoordinator& coordinator);

}  // namespace corvane::dictation
