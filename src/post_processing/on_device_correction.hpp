// The on-device correction as the correction stage reaches it: the shape of the native
// correction function (a NUL-terminated JSON request in, a status and a C-heap text out, and the
// function that releases that text), so that the stage is the same whichever function serves it.
//
// Contract of `correct` (request, out): the request is {"locale": text or null, "text": text};
// the caller sets *out to null first. 0: *out holds the corrected text (NUL-terminated UTF-8).
// Non-zero: no correction (1: no model, a failed, empty, timed-out or cancelled answer, a null
// argument; 2: a request that does not decode or whose text is blank); *out may still hold a
// text, which the caller must release too. `release` accepts null.
#pragma once

#include <cstdint>
#include <functional>

namespace corvane::post_processing {

struct OnDeviceCorrection {
  std::function<std::int32_t(const char* request_json, char** out)> correct;
  std::function<void(char* text)> release;
};

inline constexpr std::int32_t kCorrectionOk = 0;
inline constexpr std::int32_t kCorrectionNone = 1;
inline constexpr std::int32_t kCorrectionBadRequest = 2;

// The correction of this process: the installed platform LanguageModel asked as the native
// correction asks it (arm "A" of the correction prompts for the request's locale, a fresh
// session, greedy sampling, the reasoned output type, its "text" field trimmed), with the
// contract above. It has no time limit and no one-at-a-time lane of its own; the model's own
// limits apply.
OnDeviceCorrection default_on_device_correction();

// The two functions of the default, with C-function shapes.
std::int32_t correct_with_language_model(const char* request_json, char** out);
void release_corrected_text(char* text);

}  // namespace corvane::post_processing
