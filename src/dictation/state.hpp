// The state of the current dictation job, as the coordinator keeps it behind its state lock.
//
// Only the current job is kept. Besides the phase, the state holds what a later stage or a
// recovery needs: the reduced recording, the engine's result, the corrected text, the history id
// and the insertion outcome. A job is named by its id and by the revision at which a stage last
// saw it (`JobRef`); stages carry that pair and hand it back at every transition.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "audio/reduction.hpp"
#include "base/expected.hpp"
#include "dictation/snapshot.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "error.hpp"

namespace corvane::dictation {

// A copy of the engine result that reached insertion.
struct KeptTranscription {
  std::string text;
  std::string model_id;
  std::string model_revision;
  std::optional<std::string> language;
  bool operator==(const KeptTranscription&) const = default;
};

// A job as a stage saw it: its id and the revision of that moment.
struct JobRef {
  std::string job_id;
  std::uint64_t revision = 0;
};

// The capture of a job's insertion and correction targets, run on a thread of its own beside the
// job's transcription; empty for a job that captures nothing (practice). The last copy to go
// waits for the capture to end.
using TargetCapture = std::shared_future<expected<void, ErrorCode>>;

struct DictationState {
  std::optional<std::string> job_id;
  DictationPhase phase = phase::Idle{};
  // Raised by 1 by every transition but the silent reset; never lowered.
  std::uint64_t revision = 0;
  // The recording's start on the database clock; the history row's created_at_utc.
  std::optional<std::string> started_at_utc;
  // The job's reduced recording, kept for a retry. Whoever drops or replaces it deletes its
  // temporary WAV (`replace_kept_recording`).
  std::optional<audio::CapturedAudio> kept_recording;
  std::optional<KeptTranscription> kept_transcription;
  // The corrected text (after a correction failure, the raw transcript).
  std::optional<std::string> final_text;
  // Rich text of the corrected text, only when a replacement or snippet applied.
  std::optional<std::string> final_html;
  // The history id reserved for this job once persistence has run.
  std::optional<std::string> dictation_id;
  // The retained recording's relative path while the job is not yet saved.
  std::optional<std::string> retained_audio_path;
  std::optional<std::string> practice_session_id;
  std::optional<editor_insertion::InsertionOutcome> insertion_outcome;
  std::uint64_t words_corrected = 0;
  std::uint64_t dictionary_fixes = 0;
  // The capture of the last stopped job's targets: the next stop waits for it to end before it
  // captures again, so a capture left running by a cancelled job never overwrites a newer one.
  TargetCapture target_capture;
  // The speech model the job is transcribed with (set at its start from the selection), so a
  // cancel stops that model's engine even when the selection changed since.
  std::optional<std::string> model_id;
};

}  // namespace corvane::dictation
