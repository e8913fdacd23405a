// The work behind zarqo_text_correct: reading the JSON request, and the one model request
// that asks for the corrected text (prompt arm "A", output ReasonedCorrectedTranscript, greedy
// sampling, a new session every time). The C functions add the one-at-a-time lane with its time
// limit. Safe from any thread.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/language_model.hpp"

namespace corvane::correction {

struct CorrectionRequest {
  // The transcript, exactly as given.
  std::string text;
  // None when the member is absent or null; an empty text is a locale.
  std::optional<std::string> locale;
};

// The request in `json_text` (read as UTF-8, invalid sequences replaced): a JSON object with a
// string "text" and an optional string-or-null "locale"; other members are ignored. None for any
// other text, including one that names a member twice.
std::optional<CorrectionRequest> decode_correction_request(std::string_view json_text);

// The model's corrected text for the request, trimmed of white space; none when the model is
// unavailable, fails, is stopped, or answers a blank text. Blocks while the model works; `stop`
// is passed on to it.
std::optional<std::string> request_correction(platform::LanguageModel& model,
                                              const CorrectionRequest& request,
                                              std::stop_token stop);

}  // namespace corvane::correction
