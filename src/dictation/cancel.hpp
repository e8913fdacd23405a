// Cancelling the current dictation (the cancel command, the control thread, the bar's cancel
// button).
//
// A recording is stopped and its samples discarded; a transcription is abandoned: the engine of
// the model the job is transcribed with is cancelled (not the model selected now, which may
// have changed since the start), and so is the on-device correction. The pipeline notices the
// raised revision at its next check, ends without publishing and deletes the job's temporary
// WAV. Safe to call from any thread; takes only the state lock.
#pragma once

#include "base/expected.hpp"
#include "dictation/coordinator.hpp"
#include "error.hpp"

namespace corvane::dictation {

// recording or transcribing → cancelled, published and answered; busy for every other phase,
// without a current job, or when the state lock is poisoned.
expected<DictationSnapshot, ErrorCode> cancel(DictationCoordinator& coordinator);

}  // namespace corvane::dictation
