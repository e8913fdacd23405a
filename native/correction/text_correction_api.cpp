// The flat C functions of zarqo/text_correction.h: the request is checked on the caller's thread,
// and the model request runs on the process's one correction lane, 15 seconds at most.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "correction/text_correction.hpp"
#include "lane/bounded_async_lane.hpp"
#include "platform/platform.hpp"
#include "unicode/white_space.hpp"
#include "zarqo/text_correction.h"

namespace {

using corvane::correction::CorrectionRequest;

constexpr double kCorrectionTimeLimitSeconds = 15.0;

corvane::lane::BoundedAsyncLane<std::optional<std::string>>& correction_lane() {
  static corvane::lane::BoundedAsyncLane<std::optional<std::string>> lane;
  return lane;
}

std::optional<std::string> run_correction(CorrectionRequest request) {
  auto model = corvane::platform::installed_platform().language_model;
  if (!model) return std::nullopt;  // no on-device model in this run
  auto answer = correction_lane().run(
      kCorrectionTimeLimitSeconds,
      [model, request = std::move(request)](std::stop_token stop) -> std::optional<std::string> {
        try {
          return corvane::correction::request_correction(*model, request, std::move(stop));
        } catch (const std::exception&) {
          return std::nullopt;
        }
      });
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace

extern "C" {

int32_t zarqo_text_correct(const char* request_json, char** out) {
  if (request_json == nullptr || out == nullptr) return ZARQO_TEXT_NO_CORRECTION;
  try {
    auto request = corvane::correction::decode_correction_request(request_json);
    if (!request || corvane::unicode::trim(request->text).empty()) return ZARQO_TEXT_BAD_REQUEST;
    const std::optional<std::string> corrected = run_correction(std::move(*request));
    if (!corrected) return ZARQO_TEXT_NO_CORRECTION;
    char* copy = static_cast<char*>(std::malloc(corrected->size() + 1));
    *out = copy;
    if (copy == nullptr) return ZARQO_TEXT_BAD_REQUEST;
    std::memcpy(copy, corrected->c_str(), corrected->size() + 1);
    return ZARQO_TEXT_CORRECTED;
  } catch (const std::exception&) {
    return ZARQO_TEXT_NO_CORRECTION;
  }
}

void zarqo_text_cancel(void) { correction_lane().cancel(); }

void zarqo_text_free(char* text) { std::free(text); }

}  // extern "C"
