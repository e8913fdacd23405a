// The speech functions through their C interface, over a scripted recogniser.

#include "zarqo/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/gate.hpp"
#include "../support/installed_platform.hpp"
#include "platform/sim/sim_speech_recognizer.hpp"

namespace corvane::speech {
namespace {

using platform::SpeechRecognizerError;

// Its address marks an out pointer that was never written, which neither null nor a returned text
// could show.
char kUntouched = 'u';

struct Outcome {
  std::int32_t status;
  bool out_null;
  bool out_untouched;
  std::string text;
};

// Copies the returned text before freeing it, so the Outcome owns its string. The marker address
// is a static char and must not reach zarqo_speech_free; null has nothing to copy.
Outcome take(std::int32_t status, char* out) {
  Outcome outcome{status, out == nullptr, out == &kUntouched, ""};
  if (out != nullptr && out != &kUntouched) {
    outcome.text = out;
    zarqo_speech_free(out);
  }
  return outcome;
}

Outcome transcribe(const float* samples, std::uint64_t count, const char* locale) {
  char* out = &kUntouched;
  const std::int32_t status = zarqo_speech_transcribe(samples, count, locale, &out);
  return take(status, out);
}

Outcome transcribe(const std::vector<float>& samples, const char* locale) {
  return transcribe(samples.data(), samples.size(), locale);
}

Outcome locale_list() {
  char* out = &kUntouched;
  const std::int32_t status = zarqo_speech_supported_locales(&out);
  return take(status, out);
}

class SpeechBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only en-US starts installed. fr-FR and de-DE are supported but lack their assets, and the
    // tests for refusal and installation rely on that difference.
    recognizer_->set_installed("en-US", true);
    corvane::testing::use_speech_recognizer(recognizer_);
  }
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
  }

  // Waits until a lane whose operation just returned accepts again.
  template <class Call>
  Outcome retry_while_busy(Call call) {
    // A busy lane answers ZARQO_SPEECH_FAILED, so that status alone triggers another try. A real
    // failure looks the same here: it is repeated until kPatience runs out, and the last outcome
    // is returned for the caller to judge.
    Outcome outcome{};
    corvane::testing::eventually([&] { return (outcome = call()).status != ZARQO_SPEECH_FAILED; },
                                 corvane::testing::kPatience, std::chrono::milliseconds(5));
    return outcome;
  }

  std::shared_ptr<platform::SimSpeechRecognizer> recognizer_ =
      std::make_shared<platform::SimSpeechRecognizer>(
          std::vector<std::string>{"en-US", "fr-FR", "de-DE"});
};

TEST_F(SpeechBridgeTest, TranscriptionChecksInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> with_nan = {0.1f, nan, 0.2f};
  const std::vector<float> with_inf = {0.1f, -inf};
  // Silence but for one NaN: the finite check comes before the silence check.
  const std::vector<float> zeros_and_nan = {0.0f, nan, -0.0f};
  const std::vector<float> zeros = {0.0f, -0.0f, 0.0f};
  const std::vector<float> speech = {0.1f, -0.2f};

  // A null locale answers 1 before anything else and leaves *out alone.
  char* out = &kUntouched;
  // The NaN and the count of 300,000 would each give FAILED, so UNAVAILABLE shows that the locale
  // is checked first. The buffer holds only three samples, so the call must answer without reading
  // up to the count.
  EXPECT_EQ(zarqo_speech_transcribe(with_nan.data(), 300'000, nullptr, &out),
            ZARQO_SPEECH_UNAVAILABLE);
  EXPECT_EQ(out, &kUntouched);
  EXPECT_EQ(zarqo_speech_transcribe(nullptr, 3, nullptr, nullptr), ZARQO_SPEECH_UNAVAILABLE);
  // A null out answers 1 even for a count that is too large.
  EXPECT_EQ(zarqo_speech_transcribe(speech.data(), 240'001, "en-US", nullptr),
            ZARQO_SPEECH_UNAVAILABLE);

  struct Row {
    const char* name;
    const float* samples;
    std::uint64_t count;
    std::int32_t status;
    bool out_null;
  };
  // The limit is 240,000 samples. The first row claims 240,001 over a two-element buffer, so the
  // count must be refused before any sample is read. Null samples are accepted only with a count
  // of 0, which is an empty recording and not an error.
  const Row rows[] = {
      {"count too large", speech.data(), 240'001, ZARQO_SPEECH_FAILED, true},
      {"count far too large", nullptr, std::numeric_limits<std::uint64_t>::max(),
       ZARQO_SPEECH_FAILED, true},
      {"count 0, null samples", nullptr, 0, ZARQO_SPEECH_OK, false},
      {"null samples", nullptr, 2, ZARQO_SPEECH_FAILED, true},
      {"a NaN", with_nan.data(), with_nan.size(), ZARQO_SPEECH_FAILED, true},
      {"an infinity", with_inf.data(), with_inf.size(), ZARQO_SPEECH_FAILED, true},
      {"zeros and a NaN", zeros_and_nan.data(), zeros_and_nan.size(), ZARQO_SPEECH_FAILED, true},
      {"only zeros", zeros.data(), zeros.size(), ZARQO_SPEECH_OK, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = transcribe(row.samples, row.count, "en-US");
    EXPECT_EQ(outcome.status, row.status);
    // An OK row still hands out an allocated empty string that has to be freed, while a FAILED row
    // sets the pointer to null. In both cases out is written.
    EXPECT_EQ(outcome.out_null, row.out_null);
    EXPECT_FALSE(outcome.out_untouched);
    EXPECT_EQ(outcome.text, "");
  }
  // None of these reached the recogniser; the empty and silent ones did not even need a locale
  // it serves.
  EXPECT_TRUE(recognizer_->transcribe_calls().empty());
  // A locale nobody serves still gets OK here, because empty and silent input is answered before
  // the recogniser could refuse it.
  EXPECT_EQ(transcribe(zeros, "xx-XX").status, ZARQO_SPEECH_OK);
  EXPECT_EQ(transcribe(nullptr, 0, "xx-XX").status, ZARQO_SPEECH_OK);
  EXPECT_TRUE(recognizer_->transcribe_calls().empty());
}

TEST_F(SpeechBridgeTest, SamplesReachTheRecogniserAs16BitPcm) {
  recognizer_->set_transcribe_reply(
      [](std::span<const std::int16_t>, std::string_view,
         std::stop_token) -> expected<std::string, SpeechRecognizerError> {
        return std::string(" Hello there. ");
      });
  const Outcome outcome = transcribe({0.0f, 1.5f, -1.5f, 1.0f, -1.0f, 0.5f, -0.5f, 0.25f}, "en-US");
  EXPECT_EQ(outcome.status, ZARQO_SPEECH_OK);
  // The transcript comes back exactly as the recogniser wrote it.
  EXPECT_EQ(outcome.text, " Hello there. ");
  const auto calls = recognizer_->transcribe_calls();
  ASSERT_EQ(calls.size(), 1u);
  // Values are clamped to -1..1, multiplied by 32767 and rounded with halves away from zero. So
  // 1.5 becomes 32767, 0.5 gives 16383.5 and then 16384, and 0.25 gives 8191.75 and then 8192. The
  // negative side mirrors this, which is why -1.0 ends at -32767.
  EXPECT_EQ(calls[0].samples,
            (std::vector<std::int16_t>{0, 32767, -32767, 32767, -32767, 16384, -16384, 8192}));
  EXPECT_EQ(calls[0].locale, "en-US");
}

TEST_F(SpeechBridgeTest, LongestBufferAndLossyLocale) {
  std::vector<float> longest(240'000, 0.0f);
  // One non-zero sample is needed: a buffer of pure zeros would be answered as silence and never
  // reach the recogniser. Being the last one, it also shows that the end of the buffer arrives.
  longest.back() = 0.5f;
  EXPECT_EQ(transcribe(longest, "en-US").status, ZARQO_SPEECH_OK);
  // The identifier is read with invalid sequences replaced, so it names no served locale.
  EXPECT_EQ(transcribe({0.5f}, "en-\xff").status, ZARQO_SPEECH_UNAVAILABLE);
  const auto calls = recognizer_->transcribe_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].samples.size(), 240'000u);
  EXPECT_EQ(calls[0].samples.back(), 16384);
  // The byte FF is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD. The call is recorded
  // although its answer was UNAVAILABLE, so it is the recogniser that turns the locale down.
  EXPECT_EQ(calls[1].locale, "en-\xEF\xBF\xBD");
}

TEST_F(SpeechBridgeTest, RecogniserAnswersMapToStatuses) {
  struct Row {
    const char* name;
    const char* locale;
    std::optional<SpeechRecognizerError> reply_error;
    std::int32_t status;
  };
  // The it-IT and fr-FR rows carry no reply error, so their refusal has to come from the
  // recogniser's own support and installation checks and not from the scripted reply.
  const Row rows[] = {
      {"served", "en-US", std::nullopt, ZARQO_SPEECH_OK},
      {"not a supported locale", "it-IT", std::nullopt, ZARQO_SPEECH_UNAVAILABLE},
      {"assets not installed", "fr-FR", std::nullopt, ZARQO_SPEECH_UNAVAILABLE},
      {"recogniser failed", "en-US", SpeechRecognizerError::failed, ZARQO_SPEECH_FAILED},
      {"recogniser unavailable", "en-US", SpeechRecognizerError::unavailable,
       ZARQO_SPEECH_UNAVAILABLE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recognizer_->set_transcribe_reply(
        [&row](std::span<const std::int16_t>, std::string_view,
               std::stop_token) -> expected<std::string, SpeechRecognizerError> {
          if (row.reply_error) return unexpected(*row.reply_error);
          return std::string("words");
        });
    const Outcome outcome = transcribe({0.1f}, row.locale);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out_null, row.status != ZARQO_SPEECH_OK);
    EXPECT_EQ(outcome.text, row.status == ZARQO_SPEECH_OK ? "words" : "");
  }
}

TEST_F(SpeechBridgeTest, NoFinalResultGivesAnEmptyText) {
  // No reply is scripted in this test. The simulated recogniser then succeeds with no text, which
  // must come back as an empty string and not as null.
  const Outcome outcome = transcribe({0.1f, 0.2f}, "en-US");
  EXPECT_EQ(outcome.status, ZARQO_SPEECH_OK);
  EXPECT_FALSE(outcome.out_null);
  EXPECT_EQ(outcome.text, "");
}

TEST_F(SpeechBridgeTest, PrepareInstallsWhatATranscriptionNeeds) {
  EXPECT_EQ(zarqo_speech_prepare_locale(nullptr), ZARQO_SPEECH_UNAVAILABLE);
  // The same transcription is tried before and after the preparation, so the change from
  // UNAVAILABLE to OK can only come from the installation between them.
  EXPECT_EQ(transcribe({0.1f}, "fr-FR").status, ZARQO_SPEECH_UNAVAILABLE);
  EXPECT_EQ(zarqo_speech_prepare_locale("fr-FR"), ZARQO_SPEECH_OK);
  EXPECT_EQ(recognizer_->installation_requests(), 1);
  EXPECT_EQ(transcribe({0.1f}, "fr-FR").status, ZARQO_SPEECH_OK);

  // Already installed: no installation request.
  EXPECT_EQ(zarqo_speech_prepare_locale("en-US"), ZARQO_SPEECH_OK);
  EXPECT_EQ(zarqo_speech_prepare_locale("fr-FR"), ZARQO_SPEECH_OK);
  EXPECT_EQ(recognizer_->installation_requests(), 1);

  EXPECT_EQ(zarqo_speech_prepare_locale("it-IT"), ZARQO_SPEECH_UNAVAILABLE);
  // The outcome set here applies to later installation requests. A failed installation leaves
  // de-DE uninstalled, so the second attempt asks again and meets the next outcome.
  recognizer_->set_installation_outcome(SpeechRecognizerError::failed);
  EXPECT_EQ(zarqo_speech_prepare_locale("de-DE"), ZARQO_SPEECH_FAILED);
  recognizer_->set_installation_outcome(SpeechRecognizerError::unavailable);
  EXPECT_EQ(zarqo_speech_prepare_locale("de-DE"), ZARQO_SPEECH_UNAVAILABLE);
  // One request for fr-FR and two for de-DE. The unsupported it-IT and the locales already
  // installed add none.
  EXPECT_EQ(recognizer_->installation_requests(), 3);
  // The null locale at the top of the test is missing from this list because it is refused before
  // the recogniser is asked. Calls that needed no installation do appear.
  EXPECT_EQ(recognizer_->prepare_calls(),
            (std::vector<std::string>{"fr-FR", "en-US", "fr-FR", "it-IT", "de-DE", "de-DE"}));
}

TEST_F(SpeechBridgeTest, LocaleListIsCompactJson) {
  EXPECT_EQ(zarqo_speech_supported_locales(nullptr), ZARQO_SPEECH_UNAVAILABLE);
  Outcome outcome = locale_list();
  EXPECT_EQ(outcome.status, ZARQO_SPEECH_OK);
  EXPECT_EQ(outcome.text, R"(["en-US","fr-FR","de-DE"])");

  // The recogniser's order and duplicates are kept.
  recognizer_->set_supported_locales({"fr-FR", "en-US", "fr-FR"});
  EXPECT_EQ(locale_list().text, R"(["fr-FR","en-US","fr-FR"])");

  recognizer_->set_supported_locales({});
  outcome = locale_list();
  EXPECT_EQ(outcome.status, ZARQO_SPEECH_OK);
  EXPECT_EQ(outcome.text, "[]");

  // An identifier that is not valid UTF-8 fails the whole list, and the good en-US entry is not
  // returned on its own. This is stricter than the locale argument of a transcription, whose bad
  // bytes are replaced.
  recognizer_->set_supported_locales({"en-US", "bad-\xff"});
  outcome = locale_list();
  EXPECT_EQ(outcome.status, ZARQO_SPEECH_FAILED);
  EXPECT_TRUE(outcome.out_null);

  recognizer_->set_supported_locales({"en-US"});
  recognizer_->fail_locale_list_with(SpeechRecognizerError::failed);
  outcome = locale_list();
  EXPECT_EQ(outcome.status, ZARQO_SPEECH_FAILED);
  EXPECT_TRUE(outcome.out_null);
}

TEST_F(SpeechBridgeTest, ABusyTranscriptionRefusesOnlyTranscriptions) {
  testing::Gate gate;
  recognizer_->set_transcribe_reply(
      [&](std::span<const std::int16_t>, std::string_view,
          std::stop_token) -> expected<std::string, SpeechRecognizerError> {
        gate.pass();
        return std::string("first");
      });
  // The future from std::async waits in its destructor. Until gate.open() runs, a fatal assertion
  // that left the test early would wait there for a reply the gate still holds, so the checks in
  // between use EXPECT.
  auto first = std::async(std::launch::async, [] { return transcribe({0.1f}, "en-US"); });
  // Returns once the first call is inside its reply, so the lane is surely taken when the second
  // call is made.
  gate.wait_entered();

  const Outcome second = transcribe({0.2f}, "en-US");
  EXPECT_EQ(second.status, ZARQO_SPEECH_FAILED);
  EXPECT_TRUE(second.out_null);
  // Still one call: the second was refused before it reached the recogniser, not queued behind the
  // first.
  EXPECT_EQ(recognizer_->transcribe_calls().size(), 1u);
  // The checks before the lane still answer on their own.
  EXPECT_EQ(transcribe({0.0f}, "en-US").status, ZARQO_SPEECH_OK);
  // The other functions have lanes of their own.
  EXPECT_EQ(locale_list().status, ZARQO_SPEECH_OK);
  EXPECT_EQ(zarqo_speech_prepare_locale("en-US"), ZARQO_SPEECH_OK);

  gate.open();
  const Outcome done = first.get();
  EXPECT_EQ(done.status, ZARQO_SPEECH_OK);
  EXPECT_EQ(done.text, "first");
  // The scripted reply refers to the local gate, so it is dropped before further calls; without a
  // script a transcription answers OK.
  recognizer_->set_transcribe_reply(nullptr);
  EXPECT_EQ(retry_while_busy([] { return transcribe({0.3f}, "en-US"); }).status, ZARQO_SPEECH_OK);
}

}  // namespace
}  // namespace corvane::speech
