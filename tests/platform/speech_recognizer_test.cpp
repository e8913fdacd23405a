// The late-bound recogniser a platform holds before the meetings' engine exists: unavailable
// while unbound, the bound recogniser's answers once bound, and a call under way finishes on the
// recogniser it began with when another is bound meanwhile.
#include "platform/speech_recognizer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/sim/sim_speech_recognizer.hpp"

namespace corvane::platform {
namespace {

const std::vector<std::int16_t> kSamples{1, 2, 3};

void expect_unavailable(LateBoundSpeechRecognizer& recognizer, const char* when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(recognizer.supported_locales().error(), SpeechRecognizerError::unavailable);
  EXPECT_EQ(recognizer.prepare_locale("en-US", {}).error(), SpeechRecognizerError::unavailable);
  EXPECT_EQ(recognizer.transcribe(kSamples, "en-US", {}).error(),
            SpeechRecognizerError::unavailable);
}

TEST(LateBoundSpeechRecognizerTest, AnswersForTheBoundRecognizerOnlyWhileOneIsBound) {
  LateBoundSpeechRecognizer recognizer;
  EXPECT_FALSE(recognizer.bound());
  expect_unavailable(recognizer, "before a bind");

  auto sim = std::make_shared<SimSpeechRecognizer>(std::vector<std::string>{"en-US", "de-DE"});
  sim->set_installed("en-US", true);
  sim->set_transcribe_reply([](auto, auto, auto) { return std::string("hello"); });
  recognizer.bind(sim);
  EXPECT_EQ(recognizer.bound(), sim);
  EXPECT_EQ(*recognizer.supported_locales(), (std::vector<std::string>{"en-US", "de-DE"}));
  EXPECT_TRUE(recognizer.prepare_locale("en-US", {}));
  EXPECT_EQ(sim->prepare_calls(), std::vector<std::string>{"en-US"});
  EXPECT_EQ(*recognizer.transcribe(kSamples, "en-US", {}), "hello");
  ASSERT_EQ(sim->transcribe_calls().size(), 1u);
  EXPECT_EQ(sim->transcribe_calls()[0].samples, kSamples);

  recognizer.bind(nullptr);
  expect_unavailable(recognizer, "after null was bound");
}

TEST(LateBoundSpeechRecognizerTest, ACallUnderWayKeepsItsRecognizerAndTheReplacedOneIsLetGo) {
  LateBoundSpeechRecognizer recognizer;
  auto first = std::make_shared<SimSpeechRecognizer>(std::vector<std::string>{"en-US"});
  first->set_installed("en-US", true);
  auto second = std::make_shared<SimSpeechRecognizer>(std::vector<std::string>{"en-US"});
  second->set_installed("en-US", true);
  second->set_transcribe_reply([](auto, auto, auto) { return std::string("second"); });
  // The bind during the call drops the binding's reference: the call alone holds `first` then.
  first->set_transcribe_reply([&recognizer, second](auto, auto, auto) {
    recognizer.bind(second);
    return std::string("first");
  });
  recognizer.bind(first);
  std::weak_ptr<SimSpeechRecognizer> watched = first;
  first.reset();

  EXPECT_EQ(*recognizer.transcribe(kSamples, "en-US", {}), "first");
  EXPECT_TRUE(watched.expired()) << "the replaced recogniser outlived the call that held it";
  EXPECT_EQ(*recognizer.transcribe(kSamples, "en-US", {}), "second");
}

}  // namespace
}  // namespace corvane::platform
