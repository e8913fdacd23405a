// The worker-backed recogniser over a scripted speech engine: which locales it serves, when it asks
// the engine, and how the engine's answers and the stop token come through.

#include "ultra_speech/worker_speech_recognizer.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/mutex.hpp"

namespace corvane::ultra_speech {
namespace {

using platform::SpeechRecognizerError;

// Stands in for the worker's engine: it returns whatever answer the test has set and records the
// locales, samples and cancels that reach it. A test can therefore check both what the recogniser
// returns and whether the engine was asked at all.
class ScriptedEngine : public transcription::SpeechEngine {
 public:
  transcription::SpeechModelDescriptor descriptor() override { return {}; }
  void cancel() override {
    MutexLock lock(mutex);
    ++cancels;
  }
  bool is_installed() override { return true; }
  bool supports_locale(const transcription::Locale&) override { return true; }
  expected<void, ErrorCode> prepare(const transcription::Locale& locale) override {
    MutexLock lock(mutex);
    prepared.push_back(locale);
    return prepare_answer;
  }
  transcription::TranscribeResult transcribe(std::span<const float> samples,
                                             const transcription::Locale& locale) override {
    // The hook runs before the lock is taken, because what it sets off may call cancel() on this
    // same thread, and cancel() takes the same mutex.
    if (while_transcribing) while_transcribing();
    MutexLock lock(mutex);
    // The span only views the caller's samples, so they are copied to be compared after the call
    // has returned.
    heard.assign(samples.begin(), samples.end());
    transcribed.push_back(locale);
    return transcribe_answer;
  }

  // Runs inside transcribe(), before the answer is given, to make something happen in the middle
  // of a call. Left empty, transcribe() answers at once.
  std::function<void()> while_transcribing;
  // Orders the engine's calls; a test sets the answers and reads what was asked between its calls.
  Mutex mutex;
  int cancels = 0;
  // By default this holds success, so a test that sets nothing gets an engine that prepares every
  // locale.
  expected<void, ErrorCode> prepare_answer;
  // By default this is a success without a transcript, which counts as no speech heard rather than
  // as an error.
  transcription::TranscribeResult transcribe_answer;
  std::vector<transcription::Locale> prepared;
  std::vector<transcription::Locale> transcribed;
  std::vector<float> heard;
};

// Only the text varies between tests; the other fields are fixed fillers that no test here checks.
transcription::TranscriptionResult words(std::string text) {
  return {std::move(text), "model", "revision", "en"};
}

// Case and the separator do not matter in an identifier, so "EN_us" is served as "en-US", but a
// bare language, a trailing space or an unknown locale is refused.
TEST(WorkerSpeechRecognizerTest, ServesTheModelsLocalesByEquivalentIdentifiers) {
  auto engine = std::make_shared<ScriptedEngine>();
  WorkerSpeechRecognizer recognizer(engine);
  EXPECT_EQ(*recognizer.supported_locales(), worker_model_locales());
  EXPECT_EQ(worker_model_locales().size(), 29u);

  // served_as is the spelling the engine must receive, not the one the caller used; nullopt means
  // the recogniser refuses the locale itself.
  struct Row {
    const char* identifier;
    std::optional<std::string> served_as;
  };
  const Row rows[] = {
      {"en-US", "en-US"},
      {"EN_us", "en-US"},
      {"pt_br", "pt-BR"},
      {"mt-MT", "mt-MT"},
      {"ja-JP", std::nullopt},  // a built-in language the model does not
                                // cover
      {"en", std::nullopt},
      {"en-US ", std::nullopt},
      {"", std::nullopt},
      {"xx-XX", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identifier);
    // The rows share one engine, so its records are emptied first; otherwise a refused row would
    // see the locales of the rows before it.
    engine->prepared.clear();
    engine->transcribed.clear();
    const auto prepared = recognizer.prepare_locale(row.identifier, {});
    const auto transcript = recognizer.transcribe(std::vector<std::int16_t>{1}, row.identifier, {});
    if (row.served_as) {
      EXPECT_TRUE(prepared);
      EXPECT_TRUE(transcript);
      EXPECT_EQ(engine->prepared, std::vector<transcription::Locale>{row.served_as});
      EXPECT_EQ(engine->transcribed, std::vector<transcription::Locale>{row.served_as});
    } else {
      EXPECT_EQ(prepared.error(), SpeechRecognizerError::unavailable);
      EXPECT_EQ(transcript.error(), SpeechRecognizerError::unavailable);
      // The engine's supports_locale() says yes to everything, so an empty record shows that the
      // refusal came from the recogniser.
      EXPECT_TRUE(engine->prepared.empty());
      EXPECT_TRUE(engine->transcribed.empty());
    }
  }
}

TEST(WorkerSpeechRecognizerTest, WithoutTheModelTheLocaleIsUnavailable) {
  // The engine never installs the model: without it, it answers model_download.
  auto engine = std::make_shared<ScriptedEngine>();
  // A missing model is reported as unavailable, the same answer as for an unserved locale, while
  // the engine's other errors tested below become failed.
  engine->prepare_answer = unexpected(ErrorCode::model_download);
  engine->transcribe_answer = unexpected(ErrorCode::model_download);
  WorkerSpeechRecognizer recognizer(engine);
  EXPECT_EQ(recognizer.prepare_locale("en-US", {}).error(), SpeechRecognizerError::unavailable);
  EXPECT_EQ(recognizer.transcribe(std::vector<std::int16_t>{1}, "en-US", {}).error(),
            SpeechRecognizerError::unavailable);
  EXPECT_EQ(engine->cancels, 0);

  // The list of locales does not depend on an engine: it is complete even while each call is
  // refused as unavailable.
  WorkerSpeechRecognizer without_engine(nullptr);
  EXPECT_EQ(*without_engine.supported_locales(), worker_model_locales());
  EXPECT_EQ(without_engine.prepare_locale("en-US", {}).error(), SpeechRecognizerError::unavailable);
  EXPECT_EQ(without_engine.transcribe(std::vector<std::int16_t>{1}, "en-US", {}).error(),
            SpeechRecognizerError::unavailable);
}

TEST(WorkerSpeechRecognizerTest, AnEngineAttachedLaterServesTheCallsThatBeginAfterIt) {
  // The platform holds the recogniser from the start; the engine arrives with setup.
  WorkerSpeechRecognizer recognizer(nullptr);
  EXPECT_EQ(recognizer.prepare_locale("en-US", {}).error(), SpeechRecognizerError::unavailable);

  auto engine = std::make_shared<ScriptedEngine>();
  engine->transcribe_answer = std::optional(words("kept"));
  recognizer.attach_engine(engine);
  EXPECT_TRUE(recognizer.prepare_locale("en-US", {}));
  EXPECT_EQ(engine->prepared, std::vector<transcription::Locale>{"en-US"});

  // Taken away during a transcription: that call finishes on its engine, the next has none.
  std::weak_ptr<ScriptedEngine> watched = engine;
  // The hook is stored in the engine itself, so the engine must outlive the detach: destroying it
  // there would destroy the function that is still running.
  engine->while_transcribing = [&recognizer] { recognizer.attach_engine(nullptr); };
  // With the test's own reference gone, only the recogniser and its running call can keep the
  // engine alive. The watched pointer then shows that the last reference is dropped by the time
  // the call returns.
  engine.reset();
  const auto transcript = recognizer.transcribe(std::vector<std::int16_t>{1}, "en-US", {});
  ASSERT_TRUE(transcript);
  EXPECT_EQ(*transcript, "kept");
  EXPECT_TRUE(watched.expired()) << "the recogniser still holds the engine it was relieved of";
  EXPECT_EQ(recognizer.transcribe(std::vector<std::int16_t>{1}, "en-US", {}).error(),
            SpeechRecognizerError::unavailable);
  EXPECT_EQ(*recognizer.supported_locales(), worker_model_locales());
}

TEST(WorkerSpeechRecognizerTest, EngineAnswers) {
  auto engine = std::make_shared<ScriptedEngine>();
  WorkerSpeechRecognizer recognizer(engine);

  // These errors all reach the caller as failed; the distinction between them is not passed on.
  for (ErrorCode code : {ErrorCode::model_load, ErrorCode::inference_failed, ErrorCode::busy}) {
    engine->prepare_answer = unexpected(code);
    EXPECT_EQ(recognizer.prepare_locale("en-US", {}).error(), SpeechRecognizerError::failed);
  }
  engine->prepare_answer = {};
  EXPECT_TRUE(recognizer.prepare_locale("en-US", {}));

  // Samples are divided by 32767, so 32767 becomes exactly 1.0 and 16384 becomes about 0.50002.
  // The comparison below is exact, so dividing by 32768 instead would fail it.
  const std::vector<std::int16_t> pcm = {0, 32767, -32767, 16384, -1};
  engine->transcribe_answer = std::optional(words("Hello there."));
  EXPECT_EQ(*recognizer.transcribe(pcm, "en-US", {}), "Hello there.");
  EXPECT_EQ(engine->heard,
            (std::vector<float>{0.0f, 1.0f, -1.0f, 16384.0f / 32767.0f, -1.0f / 32767.0f}));

  // No speech heard: an empty transcript, not an error.
  engine->transcribe_answer = std::optional<transcription::TranscriptionResult>();
  EXPECT_EQ(*recognizer.transcribe(pcm, "en-US", {}), "");

  engine->transcribe_answer = unexpected(ErrorCode::inference_failed);
  EXPECT_EQ(recognizer.transcribe(pcm, "en-US", {}).error(), SpeechRecognizerError::failed);
  // An error from the engine is not a stop, so none of the calls above may cancel it.
  EXPECT_EQ(engine->cancels, 0);
}

// A stop requested before the call still cancels the engine, once per call, which makes two here.
// Neither call goes on to prepare or transcribe, so the scripted "late" answer is never fetched.
TEST(WorkerSpeechRecognizerTest, AStopCancelsTheEngine) {
  auto engine = std::make_shared<ScriptedEngine>();
  engine->transcribe_answer = std::optional(words("late"));
  WorkerSpeechRecognizer recognizer(engine);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(recognizer.transcribe(std::vector<std::int16_t>{1}, "en-US", stop.get_token()).error(),
            SpeechRecognizerError::failed);
  EXPECT_EQ(recognizer.prepare_locale("en-US", stop.get_token()).error(),
            SpeechRecognizerError::failed);
  EXPECT_EQ(engine->cancels, 2);
  EXPECT_TRUE(engine->transcribed.empty());
  EXPECT_TRUE(engine->prepared.empty());
}

TEST(WorkerSpeechRecognizerTest, AStopDuringTheTranscriptionCancelsTheEngine) {
  auto engine = std::make_shared<ScriptedEngine>();
  std::stop_source stop;
  // The caller's time limit passes while the worker transcribes.
  engine->while_transcribing = [&] { stop.request_stop(); };
  // The engine still answers with success, so the failed result below shows that a transcript
  // arriving after the stop is dropped.
  engine->transcribe_answer = std::optional(words("too late"));
  WorkerSpeechRecognizer recognizer(engine);
  EXPECT_EQ(recognizer.transcribe(std::vector<std::int16_t>{1}, "en-US", stop.get_token()).error(),
            SpeechRecognizerError::failed);
  EXPECT_EQ(engine->cancels, 1);
}

}  // namespace
}  // namespace corvane::ultra_speech
