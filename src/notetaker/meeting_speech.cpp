#include "notetaker/meeting_speech.hpp"

#include <string>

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
      case 0:
        return {};
      case 1:
        return unexpected(NotetakerError::speech_unavailable);
      default:
        return unexpected(NotetakerError::speech_failed);
    }
  }
};

}  // namespace

std::shared_ptr<MeetingSpeech> new_bridge_meeting_speech() {
  return std::make_shared<BridgeMeetingSpeech>();
}

}  // namespace corvane::notetaker
