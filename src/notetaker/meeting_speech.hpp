// The note-taker's transcriber over the speech bridge's C functions. Holds no state; safe to
// call from any thread (the bridge runs one call of each function at a time and answers "busy"
// as a failure to the others).
#pragma once

#include <memory>

#include "notetaker/services.hpp"

namespace corvane::notetaker {

// prepare_locale: 0 ready, 1 "speech_unavailable", any other status "speech_failed"; a locale
// holding a NUL is "speech_unavailable" without asking the bridge. transcribe reads the chunk's
// WAV (read_chunk_samples), hands the samples to the bridge and answers its text with invalid
// UTF-8 replaced; status 1 is "speech_unavailable", any other failure (a missing text included)
// "speech_failed".
std::shared_ptr<MeetingSpeech> new_bridge_meeting_speech();

}  // namespace corvane::notetaker
