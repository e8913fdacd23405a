#include "settings/supported_languages.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_speech_recognizer.hpp"

namespace corvane::settings {
namespace {

std::vector<std::string> locales_of(const std::vector<LanguageOption>& options) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(o.locale);
  return out;
}

TEST(SupportedLanguages, MatchesTheRecognizersListInTableOrder) {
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
  auto kept = languages_matching_locales({"en-GB"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "English (UK)");
}

TEST(SupportedLanguages, ReadsTheLocaleListText) {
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

}  // namespace
}  // namespace corvane::settings
