// The note-taker's access to the on-device summary engine: one call that turns a transcript and
// a locale into the summary text or the note-taker's error, over the engine's C functions.
//
// The two C functions are members so that a test can put other ones in their place (an engine
// that answers a code the table does not know, say). Blocks for as long as the engine allows
// (up to 300 s); safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "notetaker/records.hpp"
#include "zarqo/notetaker_summary.h"

namespace corvane::notetaker {

struct MeetingSummarizer {
  decltype(&zarqo_notetaker_summary_generate) generate = &zarqo_notetaker_summary_generate;
  decltype(&zarqo_notetaker_summary_free) release = &zarqo_notetaker_summary_free;

  // The summary exactly as the engine wrote it. Errors: summary_unavailable,
  // summary_not_enabled, summary_device_not_eligible, summary_model_not_ready (the model cannot
  // be used), summary_failed (a NUL inside either text, a failed run, a code the table does not
  // know, a text that is not valid UTF-8 or is blank).
  NotetakerResult<std::string> summarize(std::string_view transcript,
                                         std::string_view language) const;
};

}  // namespace corvane::notetaker
