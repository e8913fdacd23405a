/*
 * Checks normalize_languages, which brings the chosen language and the saved list into agreement.
 * In each case the outcome is a specific language that is also in the saved list.
 */
#include "settings/normalize.hpp"

#include <gtest/gtest.h>

namespace corvane::settings {
namespace {

// A chosen language found in the cleaned list stays; otherwise the first saved one wins. If the
// cleaned list is empty, a supported choice becomes its sole entry, and en-US is the last resort.
// The list keeps the order of first occurrence: from en, en-US, xx-XX, pt, the first becomes
// en-US, the second repeats it, the third is dropped and pt becomes pt-BR.
TEST(NormalizeLanguages, Cases) {
  struct Case {
    LanguageChoice language;
    std::vector<std::string> saved;
    std::string want_language;
    std::vector<std::string> want_saved;
  } cases[] = {
      {LanguageChoice::automatic(), {}, "en-US", {"en-US"}},
      {LanguageChoice::automatic(), {"es-US", "es"}, "es-US", {"es-US", "es-ES"}},
      // de becomes de-DE, which is not saved: the first saved language wins.
      {LanguageChoice::specific("de"), {"fr-FR"}, "fr-FR", {"fr-FR"}},
      {LanguageChoice::specific("en-US"),
       {"en", "en-US", "xx-XX", "pt"},
       "en-US",
       {"en-US", "pt-BR"}},
      // Other case and underscores are unsupported and dropped.
      {LanguageChoice::specific("de-DE"), {"EN-us", "en_US"}, "de-DE", {"de-DE"}},
      {LanguageChoice::specific("pt"), {}, "pt-BR", {"pt-BR"}},
      {LanguageChoice::specific("xx-XX"), {}, "en-US", {"en-US"}},
      {LanguageChoice::specific("fr"), {"de-DE", "fr-FR"}, "fr-FR", {"de-DE", "fr-FR"}},
      {LanguageChoice::specific(""), {"", "it"}, "en-US", {"en-US"}},
      {LanguageChoice::specific("ar-AR"), {"vi-VN", "ar-AR", "vi-VN"}, "ar-AR", {"vi-VN", "ar-AR"}},
  };
  for (const auto& c : cases) {
    AppSettings in;
    in.language = c.language;
    in.saved_languages = c.saved;
    AppSettings out = normalize_languages(in);
    // Wanting a specific choice here means that an automatic one never comes out.
    EXPECT_EQ(out.language, LanguageChoice::specific(c.want_language))
        << c.language.language.value_or("auto");
    EXPECT_EQ(out.saved_languages, c.want_saved) << c.language.language.value_or("auto");
  }
}

TEST(NormalizeLanguages, LeavesEveryOtherFieldAlone) {
  AppSettings in;
  in.shortcut = "Fn";
  in.shortcut_mode = ShortcutMode::toggle;
  in.input_device_id = "CoreAudio:x";
  in.appearance = Appearance::dark;
  in.keep_history = false;
  in.retain_audio = true;
  in.keep_idle_bar_visible = true;
  in.launch_at_login = true;
  in.interaction_sounds = false;
  in.automatically_learn_dictionary = false;
  in.language = LanguageChoice::specific("en");
  in.saved_languages = {"en"};
  // Copied from the input, whose other fields differ from their defaults, so a field that was
  // reset or altered breaks the comparison.
  AppSettings want = in;
  want.language = LanguageChoice::specific("en-US");
  want.saved_languages = {"en-US"};
  EXPECT_EQ(normalize_languages(in), want);
  // Normalising twice changes nothing more.
  EXPECT_EQ(normalize_languages(normalize_languages(in)), want);
}

}  // namespace
}  // namespace corvane::settings
