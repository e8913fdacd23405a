// Changes one facility of the platform installed for the native layer's flat functions, keeping
// the others: a test installs the implementation it drives, and null when it is done.
#pragma once

#include <memory>
#include <utility>

#include "platform/platform.hpp"

namespace corvane::testing {

template <class T, class V>
void use_facility(std::shared_ptr<T> platform::Platform::*member, V&& value) {
  platform::Platform installed = platform::installed_platform();
  installed.*member = std::forward<V>(value);
  platform::install_platform(std::move(installed));
}

// Installs a meetings' recogniser bound to `recognizer`, as setup binds the application's.
inline void use_speech_recognizer(std::shared_ptr<platform::SpeechRecognizer> recognizer) {
  auto late = std::make_shared<platform::LateBoundSpeechRecognizer>();
  late->bind(std::move(recognizer));
  use_facility(&platform::Platform::speech_recognizer, std::move(late));
}

}  // namespace corvane::testing
