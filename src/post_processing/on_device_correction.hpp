// The on-device correction as the correction stage reaches it: the shape of the native
// correction function (a NUL-terminated JSON request in, a status and a C-heap text out, and the
// function that releases that text), so that the stage is the same whichever function serves it.
//
// Contract of `correct` (request, out): the request is {"locale": text or null, "text": text};
// the caller sets *out to null first. kCorrectionOk: *out holds the corrected text
// (NUL-terminated UTF-8). Any other status: no correction (kCorrectionNone: no model, a failed,
// empty, timed-out or cancelled answer, a null argument; kCorrectionBadRequest: a request that
// does not decode or whose text is blank); *out may still hold a text, which the caller must
// release too. `release` accepts null. The statuses are the native function's.
#pragma once

#include <cstdint>
#include <functional>

#include "zarqo/text_correction.h"

namespace corvane::post_processing {

struct OnDeviceCorrection {
  std::function<std::int32_t(const char* request_json, char** out)> correct;
  std::function<void(char* text)> release;
};

inline constexpr std::int32_t kCorrectionOk = ZARQO_TEXT_CORRECTED;
inline constexpr std::int32_t kCorrectionNone = ZARQO_TEXT_NO_CORRECTION;
inline constexpr std::int32_t kCorrectionBadRequest = ZARQO_TEXT_BAD_REQUEST;

// The correction of this process: the native functions zarqo_text_correct and
// zarqo_text_free (one correction at a time, at most 15 seconds, cancelled by
// zarqo_text_cancel).
OnDeviceCorrection default_on_device_correction();

}  // namespace corvane::post_processing
