/*
 * Passes a transcript and a language to the summary engine and accepts its text only when the
 * status is success and the text is usable. Both inputs are copied because the engine takes
 * NUL-terminated strings.
 */
#include "notetaker/meeting_summarizer.hpp"

#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::notetaker {

NotetakerResult<std::string> MeetingSummarizer::summarize(std::string_view transcript,
                                                          std::string_view language) const {
  if (transcript.find('\0') != std::string_view::npos ||
      language.find('\0') != std::string_view::npos) {
    return unexpected(NotetakerError::summary_failed);
  }
  const std::string transcript_text(transcript);
  const std::string language_text(language);
  char* out = nullptr;
  const std::int32_t status = generate(transcript_text.c_str(), language_text.c_str(), &out);
  std::string text;
  // Copied and released before the status is judged, so none of the returns below leaks the
  // buffer. Afterwards `out` is only compared with null, not read.
  if (out != nullptr) {
    text = out;
    release(out);
  }
  switch (status) {
    case ZARQO_SUMMARY_SUCCESS:
      break;
    case ZARQO_SUMMARY_UNAVAILABLE:
      return unexpected(NotetakerError::summary_unavailable);
    case ZARQO_SUMMARY_NOT_ENABLED:
      return unexpected(NotetakerError::summary_not_enabled);
    case ZARQO_SUMMARY_DEVICE_NOT_ELIGIBLE:
      return unexpected(NotetakerError::summary_device_not_eligible);
    case ZARQO_SUMMARY_MODEL_NOT_READY:
      return unexpected(NotetakerError::summary_model_not_ready);
    default:
      return unexpected(NotetakerError::summary_failed);
  }
  // The trim serves the blank test alone: a text such as " Hi " passes and is returned with its
  // spaces.
  if (out == nullptr || !unicode::is_valid_utf8(text) || unicode::trim(text).empty()) {
    return unexpected(NotetakerError::summary_failed);
  }
  return text;
}

}  // namespace corvane::notetaker
