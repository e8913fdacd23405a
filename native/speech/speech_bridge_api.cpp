// The flat C functions of zarqo/speech.h over the process's SpeechRecognizer. Every call's
// recogniser work runs as one operation on the lane of its function, so a hanging recogniser
// holds up at most one call of each function, for at most that function's time limit.

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "base/json_writer.hpp"
#include "lane/bounded_async_lane.hpp"
#include "platform/platform.hpp"
#include "speech/speech_samples.hpp"
#include "unicode/utf8.hpp"
#include "zarqo/speech.h"

namespace {

using corvane::expected;
using corvane::lane::BoundedAsyncLane;
using corvane::platform::SpeechRecognizerError;

constexpr double kLocaleListTimeLimitSeconds = 15.0;
constexpr double kPrepareTimeLimitSeconds = 120.0;
constexpr double kTranscriptionTimeLimitSeconds = 120.0;

using LocaleList = expected<std::vector<std::string>, SpeechRecognizerError>;
using Transcript = expected<std::string, SpeechRecognizerError>;

BoundedAsyncLane<LocaleList>& locale_list_lane() {
  static BoundedAsyncLane<LocaleList> lane;
  return lane;
}

BoundedAsyncLane<std::int32_t>& prepare_lane() {
  static BoundedAsyncLane<std::int32_t> lane;
  return lane;
}

BoundedAsyncLane<Transcript>& transcription_lane() {
  static BoundedAsyncLane<Transcript> lane;
  return lane;
}

std::int32_t status_of(SpeechRecognizerError error) {
  return error == SpeechRecognizerError::unavailable ? ZARQO_SPEECH_UNAVAILABLE
                                                     : ZARQO_SPEECH_FAILED;
}

// Stores a C-heap copy of `text` at *out.
std::int32_t store_copy(std::string_view text, char** out) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return ZARQO_SPEECH_FAILED;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
  return ZARQO_SPEECH_OK;
}

std::int32_t supported_locales(char** out) {
  auto recognizer = corvane::platform::installed_platform().speech_recognizer;
  if (!recognizer) return ZARQO_SPEECH_FAILED;
  auto listed = locale_list_lane().run(
      kLocaleListTimeLimitSeconds, [recognizer](std::stop_token) -> LocaleList {
        try {
          return recognizer->supported_locales();
        } catch (const std::exception&) {
          return corvane::unexpected(SpeechRecognizerError::failed);
        }
      });
  if (!listed || !*listed) return ZARQO_SPEECH_FAILED;
  corvane::json::Writer writer;
  writer.begin_array();
  for (const std::string& locale : **listed) {
    if (!corvane::unicode::is_valid_utf8(locale)) return ZARQO_SPEECH_FAILED;
    writer.string(locale);
  }
  writer.end_array();
  return store_copy(writer.text(), out);
}

std::int32_t prepare_locale(const char* locale) {
  auto recognizer = corvane::platform::installed_platform().speech_recognizer;
  if (!recognizer) return ZARQO_SPEECH_UNAVAILABLE;
  auto status = prepare_lane().run(
      kPrepareTimeLimitSeconds,
      [recognizer,
       identifier = corvane::unicode::to_valid_utf8(locale)](std::stop_token stop) -> std::int32_t {
        try {
          auto prepared = recognizer->prepare_locale(identifier, std::move(stop));
          return prepared ? ZARQO_SPEECH_OK : status_of(prepared.error());
        } catch (const std::exception&) {
          return ZARQO_SPEECH_FAILED;
        }
      });
  return status ? *status : ZARQO_SPEECH_FAILED;
}

std::int32_t transcribe(const float* samples, std::uint64_t count, const char* locale, char** out) {
  if (count > corvane::speech::kMaxTranscriptionSamples) return ZARQO_SPEECH_FAILED;
  if (count == 0) return store_copy("", out);
  if (samples == nullptr) return ZARQO_SPEECH_FAILED;
  std::vector<float> audio =
      corvane::speech::copyFloatSamples(samples, static_cast<std::size_t>(count));
  if (!corvane::speech::all_finite(audio)) return ZARQO_SPEECH_FAILED;
  // Silence: nothing to recognise.
  if (corvane::speech::all_zero(audio)) return store_copy("", out);

  auto recognizer = corvane::platform::installed_platform().speech_recognizer;
  if (!recognizer) return ZARQO_SPEECH_UNAVAILABLE;
  auto transcript = transcription_lane().run(
      kTranscriptionTimeLimitSeconds,
      [recognizer, audio = std::move(audio),
       identifier = corvane::unicode::to_valid_utf8(locale)](std::stop_token stop) -> Transcript {
        try {
          const std::vector<std::int16_t> pcm = corvane::speech::pcm16_samples(audio);
          return recognizer->transcribe(pcm, identifier, std::move(stop));
        } catch (const std::exception&) {
          return corvane::unexpected(SpeechRecognizerError::failed);
        }
      });
  if (!transcript) return ZARQO_SPEECH_FAILED;
  if (!*transcript) return status_of(transcript->error());
  return store_copy(**transcript, out);
}

}  // namespace

extern "C" {

int32_t zarqo_speech_supported_locales(char** out) {
  if (out == nullptr) return ZARQO_SPEECH_UNAVAILABLE;
  *out = nullptr;
  try {
    return supported_locales(out);
  } catch (const std::exception&) {
    return ZARQO_SPEECH_FAILED;
  }
}

int32_t zarqo_speech_prepare_locale(const char* locale) {
  if (locale == nullptr) return ZARQO_SPEECH_UNAVAILABLE;
  try {
    return prepare_locale(locale);
  } catch (const std::exception&) {
    return ZARQO_SPEECH_FAILED;
  }
}

int32_t zarqo_speech_transcribe(const float* samples, uint64_t count, const char* locale,
                                char** out) {
  if (locale == nullptr || out == nullptr) return ZARQO_SPEECH_UNAVAILABLE;
  *out = nullptr;
  try {
    return transcribe(samples, count, locale, out);
  } catch (const std::exception&) {
    return ZARQO_SPEECH_FAILED;
  }
}

void zarqo_speech_free(char* text) { std::free(text); }

}  // extern "C"
