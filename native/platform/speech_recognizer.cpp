#include "platform/speech_recognizer.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/worker_speech_recognizer.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<SpeechRecognizer>& instance() {
  static DefaultInstance<SpeechRecognizer> slot([]() -> std::shared_ptr<SpeechRecognizer> {
    return std::make_shared<WorkerSpeechRecognizer>(nullptr);
  });
  return slot;
}

}  // namespace

SpeechRecognizer::~SpeechRecognizer() = default;

std::shared_ptr<SpeechRecognizer> default_speech_recognizer() { return instance().get(); }

void set_default_speech_recognizer(std::shared_ptr<SpeechRecognizer> recognizer) {
  instance().set(std::move(recognizer));
}

}  // namespace corvane::platform
