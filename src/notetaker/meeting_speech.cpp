/*
 * Carries chunk audio and locale names across the C boundary of the speech bridge and maps its
 * status codes to the note-taker's errors. Both methods copy the locale into a NUL-terminated
 * string first, so a locale with a NUL inside is refused rather than reaching the bridge cut
 * short.
 */
#include "notetaker/meeting_speech.hpp"

#include <optional>
#include <string>

#include "notetaker/chunk_files.hpp"
#include "unicode/utf8.hpp"

#include "zarqo/speech.h"

namespace corvane::notetaker {
namespace {

class BridgeMeetingSpeech final : public MeetingSpeech {
 public:
  NotetakerResult<void> prepare_locale(std::string_view locale) override {
    if (locale.find('\0') != std::string_view::npos) {
      return unexpected(NotetakerError::speech_unavailable);
    }
    const std::string text(locale);
    switch (zarqo_speech_prepare_locale(text.c_str())) {
      case ZARQO_SPEECH_OK:
        return {};
      case ZARQO_SPEECH_UNAVAILABLE:
        return unexpected(NotetakerError::speech_unavailable);
      default:
        return unexpected(NotetakerError::speech_failed);
    }
  }

  NotetakerResult<std::string> transcribe(const std::filesystem::path& wav,
                                          std::string_view locale) override {
    // Reading comes before the locale check, so an unreadable chunk reports its own error even
    // when the locale is bad too.
    auto samples = read_chunk_samples(wav);
    if (!samples) return unexpected(samples.error());
    if (locale.find('\0') != std::string_view::npos) {
      return unexpected(NotetakerError::speech_unavailable);
    }
    const std::string text(locale);
    char* out = nullptr;
    const std::int32_t status =
        zarqo_speech_transcribe(samples->data(), samples->size(), text.c_str(), &out);
    std::optional<std::string> transcript;
    // The text is copied and freed before the status is judged, so a buffer that comes with a
    // failure status is released as well.
    if (out != nullptr) {
      transcript = unicode::to_valid_utf8(out);
      zarqo_speech_free(out);
    }
    if (status == ZARQO_SPEECH_UNAVAILABLE) return unexpected(NotetakerError::speech_unavailable);
    if (status != ZARQO_SPEECH_OK || !transcript) return unexpected(NotetakerError::speech_failed);
    return std::move(*transcript);
  }
};

}  // namespace

std::shared_ptr<MeetingSpeech> new_bridge_meeting_speech() {
  return std::make_shared<BridgeMeetingSpeech>();
}

}  // namespace corvane::notetaker
