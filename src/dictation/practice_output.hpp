// The end of a practice job: instead of insertion and persistence, the corrected text and the
// facts about it become the practice_ready phase's `PracticeOutput`, which the onboarding page
// compares with the phrase it asked for. The recording is not kept: its temporary WAV is deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/reduction.hpp"
#include "base/expected.hpp"
#include "dictation/coordinator.hpp"
#include "error.hpp"

namespace corvane::dictation {

// A practice job after correction.
struct PracticeJob {
  JobRef job;  // at its transcribing revision
  audio::CapturedAudio recording;
  // The engine's result, its text trimmed.
  KeptTranscription transcription;
  // The correction stage's result.
  std::string corrected_text;
  std::optional<std::string> corrected_html;
  std::uint64_t words_corrected = 0;
  std::uint64_t dictionary_fixes = 0;
  std::string session_id;
};

// The words of a transcript: pieces between word boundaries (Unicode Standard Annex 29) that
// hold a letter or a digit of any script, so punctuation and spaces count nothing and "it's"
// is one word.
std::uint64_t source_word_count(std::string_view transcript);

// Deletes the temporary WAV, then moves the job from transcribing to practice_ready and
// publishes it. A deletion failure fails a still-current job with that code (the corrected text
// as transcript, not retryable, the recording kept) or, for a job replaced meanwhile, answers
// the code. A job that is no longer current, or no longer transcribing, answers busy and nothing
// is published.
expected<DictationSnapshot, ErrorCode> practice_output(DictationCoordinator& coordinator,
                                                       PracticeJob practice);

}  // namespace corvane::dictation
