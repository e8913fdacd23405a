/*
 * Checks which rows of the language table are offered for the locales a speech recogniser lists.
 * The matching is tested on a plain list, then on a list given as JSON text, and then through the
 * call without arguments, which asks the recogniser installed for the process. Results come in the
 * order of the table, not of the list, and a list that cannot be had or read gives an empty result
 * instead of an error. Tests of the last form must install their recogniser first and take it out
 * afterwards.
 */
#include "settings/supported_languages.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "../support/gate.hpp"
#include "../support/installed_platform.hpp"
#include "platform/sim/sim_speech_recognizer.hpp"
#include "ultra_speech/worker_speech_recognizer.hpp"

namespace corvane::settings {
namespace {

// Keeps order and duplicates, so comparing the result also checks the sorting and that no row is
// offered twice.
std::vector<std::string> locales_of(const std::vector<LanguageOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.locale);
  return out;
}

TEST(SupportedLanguages, MatchesTheRecognizersListInTableOrder) {
  // An underscore counts as a hyphen and case is ignored, so "PT_br" finds "pt-BR". The identifier
  // must otherwise match in full: "en", "en-US-x" and names with a space around them find nothing.
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> want;
  } cases[] = {
      {{"fr-FR", "en-US"}, {"en-US", "fr-FR"}},
      {{"es_ES"}, {"es-ES"}},
      {{"EN-us"}, {"en-US"}},
      {{"PT_br", "pt-pt"}, {"pt-BR", "pt-PT"}},
      {{"de-DE", "de-DE", "de_DE"}, {"de-DE"}},
      {{"xx-XX", "en", "en-US-x", "de-DE"}, {"de-DE"}},
      {{"en_us ", " en-US"}, {}},
      {{}, {}},
  };
  platform::SimSpeechRecognizer recognizer;
  for (const auto& c : cases) {
    recognizer.set_supported_locales(c.listed);
    auto listed = recognizer.supported_locales();
    ASSERT_TRUE(listed);
    EXPECT_EQ(locales_of(languages_matching_locales(*listed)), c.want);
  }
  // The cases above compare locales only; this one looks at another member of the matched row.
  auto kept = languages_matching_locales({"en-GB"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "English (UK)");
}

TEST(SupportedLanguages, ReadsTheLocaleListText) {
  // The text must be one array of strings and nothing more. A number or null among the elements
  // discards the whole list, even the good "en-US" before it.
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {R"(["fr-FR","en-US"])", {"en-US", "fr-FR"}},
      {" [ \"es_ES\" ,\n\"EN-us\" ] \n", {"en-US", "es-ES"}},
      {"[]", {}},
      // An invalid byte spoils only its own identifier.
      {"[\"en-\xff\",\"de-DE\"]", {"de-DE"}},
      {R"(["en-US",5])", {}},
      {R"(["en-US",null])", {}},
      {R"({"locales":["en-US"]})", {}},
      {R"("en-US")", {}},
      {R"(["en-US"] x)", {}},
      {R"(["en-US"][])", {}},
      {"[\"en-US\"", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(locales_of(supported_languages_from_locale_list(c.text)), c.want) << c.text;
  }
}

// The zero-argument form, through the speech functions and the process's recogniser.
class SupportedLanguagesOverTheBridge : public ::testing::Test {
 protected:
  void SetUp() override { corvane::testing::use_speech_recognizer(recognizer_); }
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
  }

  std::shared_ptr<platform::SimSpeechRecognizer> recognizer_ =
      std::make_shared<platform::SimSpeechRecognizer>();
};

TEST_F(SupportedLanguagesOverTheBridge, KeepsTheListedRowsInTableOrder) {
  // Six entries give three rows: the repeated "fr-FR" counts once, and "xx-XX" and "de" match no
  // row.
  recognizer_->set_supported_locales({"fr-FR", "es_ES", "EN-us", "fr-FR", "xx-XX", "de"});
  EXPECT_EQ(locales_of(supported_languages()),
            (std::vector<std::string>{"en-US", "fr-FR", "es-ES"}));
  const auto rows = supported_languages();
  ASSERT_EQ(rows.size(), 3u);
  // The two escaped bytes are the UTF-8 form of ñ. The escape ends there because the "o" after it
  // is not a hexadecimal digit.
  EXPECT_EQ(rows[2], (LanguageOption{"es-ES", "Spanish (Spain)", "Espa\xC3\xB1ol", "ES"}));

  recognizer_->set_supported_locales({});
  EXPECT_TRUE(supported_languages().empty());
}

TEST_F(SupportedLanguagesOverTheBridge, FailuresGiveTheEmptyList) {
  recognizer_->set_supported_locales({"en-US"});
  recognizer_->fail_locale_list_with(platform::SpeechRecognizerError::failed);
  EXPECT_TRUE(supported_languages().empty());
  // The failure is not remembered: the next call asks the recogniser again.
  recognizer_->fail_locale_list_with(std::nullopt);
  EXPECT_EQ(locales_of(supported_languages()), std::vector<std::string>{"en-US"});
}

// A recogniser whose list is held back until the test opens the gate.
class HeldList : public platform::SpeechRecognizerWrapper {
 public:
  // Both pointers are borrowed, so the target and the gate must outlive the calls made through
  // this object.
  HeldList(platform::SpeechRecognizer* target, testing::Gate* gate)
      : SpeechRecognizerWrapper(target), gate_(gate) {}
  expected<std::vector<std::string>, platform::SpeechRecognizerError> supported_locales() override {
    gate_->pass();
    return SpeechRecognizerWrapper::supported_locales();
  }

 private:
  testing::Gate* gate_;
};

TEST_F(SupportedLanguagesOverTheBridge, ACallWhileAnotherFetchesGetsTheEmptyList) {
  recognizer_->set_supported_locales({"en-US"});
  testing::Gate gate;
  corvane::testing::use_speech_recognizer(std::make_shared<HeldList>(recognizer_.get(), &gate));
  auto first = std::async(std::launch::async, [] { return supported_languages(); });
  // Without this wait the call below could be the first to fetch. It would then stop at the gate
  // on the very thread that has to open it.
  gate.wait_entered();
  // This must not be an assertion that returns early: the future's destructor waits for its
  // thread, which would still be held at the closed gate.
  EXPECT_TRUE(supported_languages().empty());
  gate.open();
  EXPECT_EQ(locales_of(first.get()), std::vector<std::string>{"en-US"});
}

TEST(SupportedLanguagesOnLinux, TheSpeechModelsLanguagesWithoutAnEngine) {
  // No recogniser at all (before the application installs its platform): the empty list.
  corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
  EXPECT_TRUE(supported_languages().empty());
  // The worker's recogniser before its engine exists.
  corvane::testing::use_speech_recognizer(
      std::make_shared<ultra_speech::WorkerSpeechRecognizer>(nullptr));
  // One list serves both checks below, so each locale of the model needs a row in the table, and
  // the model must list them in table order.
  const std::vector<std::string> expected = {
      "bg-BG", "hr-HR", "cs-CZ", "da-DK", "nl-NL", "en-GB", "en-US", "et-EE", "fi-FI", "fr-CA",
      "fr-FR", "de-DE", "el-GR", "hu-HU", "it-IT", "lv-LV", "lt-LT", "mt-MT", "pl-PL", "pt-BR",
      "pt-PT", "ro-RO", "ru-RU", "sk-SK", "sl-SI", "es-ES", "es-US", "sv-SE", "uk-UA"};
  EXPECT_EQ(ultra_speech::worker_model_locales(), expected);
  EXPECT_EQ(locales_of(supported_languages()), expected);
  // This test has no fixture to do it, so the recogniser is removed by hand.
  corvane::testing::use_facility(&platform::Platform::speech_recognizer, nullptr);
}

}  // namespace
}  // namespace corvane::settings
