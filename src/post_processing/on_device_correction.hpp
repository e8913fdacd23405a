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

// The correction of this process: the native functions zarqo_macos_text_correct and
// zarqo_macos_text_free (one correction at a time, at most 15 seconds, cancelled by
// zarqo_macos_text_cancel).
OnDeviceCorrection default_on_device_correction();

}  // namespace corvane::post_processing
