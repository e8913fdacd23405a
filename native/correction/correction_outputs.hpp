// The structured output types a correction can ask the language model for. Their field names and
// descriptions are shown to the model, so they are fixed texts, byte for byte. Every field is a
// plain text field, listed in the order the model generates it.
//
// The correction asks only for ReasonedCorrectedTranscript: the model first names the errors it
// sees ("reasoning", discarded) and then writes the corrected "text". The other three types are
// kept for comparing prompt arms. Safe from any thread.
#pragma once

#include "platform/language_model.hpp"

namespace corvane::correction {

// reasoning, text
const platform::GenerationSchema& reasoned_corrected_transcript();
// text
const platform::GenerationSchema& direct_corrected_transcript();
// correctedDictation, without a description
const platform::GenerationSchema& semantic_corrected_dictation();
// correctedDictation, with a guide against answering the dictation
const platform::GenerationSchema& guided_corrected_dictation();

}  // namespace corvane::correction
