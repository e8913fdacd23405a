// Leaving a dictation's error phase: transcribing the kept recording again, inserting the kept
// text again, copying the text to the clipboard, or dismissing the error; and copying the last
// corrected text at any time. The bodies of the recovery commands.
//
// Every command that changes the job answers the resulting snapshot and publishes it; an error
// code answer means nothing changed unless said. Only the transcription retry takes the
// operation lock (until it hands the recording to the pipeline); the others rely on their phase
// guards. A job that already has an insertion outcome (its text reached the application and a
// later step failed) is never inserted again: both retries re-run only its persistence.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/expected.hpp"
#include "dictation/coordinator.hpp"
#include "error.hpp"

namespace corvane::dictation {

// error {retryable} → transcribing → the pipeline's end, with the kept recording (busy: the
// operation lock is held, or another phase; inference_failed: no kept recording). With a stored
// insertion outcome: retry_insertion.
expected<DictationSnapshot, ErrorCode> retry_transcription(DictationCoordinator& coordinator);

// error {with transcript, retryable} → inserting → saved or error (insertion_failed: no kept
// text; busy: another phase). With a stored insertion outcome only persistence runs; otherwise
// the kept text is inserted, and an inserted or unverified text ends saved without a history
// row, a retained recording or a correction observer.
expected<DictationSnapshot, ErrorCode> retry_insertion(DictationCoordinator& coordinator);

// error → idle: releases a retained recording, cancels the correction observers and deletes the
// kept recording's temporary WAV. A clean-up failure answers its code and leaves the error
// standing, so the dismissal can be tried again.
expected<DictationSnapshot, ErrorCode> dismiss_error(DictationCoordinator& coordinator);

// For the error {clipboard_backup_unavailable, with transcript, not retryable} of exactly this
// job and revision: puts the kept text on the clipboard and returns to idle.
expected<DictationSnapshot, ErrorCode> copy_clipboard_recovery(DictationCoordinator& coordinator,
                                                               std::string_view job_id,
                                                               std::uint64_t revision);

// Puts the corrected text of the most recent job that reached insertion (or its raw transcript
// after a failed correction) on the clipboard, whatever the phase; insertion_failed when there
// is none.
expected<void, ErrorCode> copy_transcript(DictationCoordinator& coordinator);

}  // namespace corvane::dictation
