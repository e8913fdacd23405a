#include "platform/speech_recognizer.hpp"

namespace corvane::platform {

SpeechRecognizer::~SpeechRecognizer() = default;

}  // namespace corvane::platform
