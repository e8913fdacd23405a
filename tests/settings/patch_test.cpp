/*
 * Checks partial updates of the settings. deserialize_settings_patch turns a JSON object into a
 * patch whose absent members stay unset, and apply_settings_patch lays that patch over a record
 * and then normalises the languages. Patches that should parse go through read(); wrongly formed
 * ones go straight to the deserializer, so that their errors can be compared.
 */
#include "settings/patch.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"
#include "settings/normalize.hpp"

namespace corvane::settings {
namespace {

// For patches that are expected to parse. A refused one reports its error and becomes an empty
// patch, so the test goes on to its own comparisons. The text must be valid JSON, since the parsed
// value is dereferenced either way.
AppSettingsPatch read(const char* text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value) << text;
  auto patch = deserialize_settings_patch(*value);
  EXPECT_TRUE(patch) << text << ": " << (patch ? "" : patch.error());
  return patch ? *patch : AppSettingsPatch{};
}

AppSettings with_device(std::string device) {
  AppSettings s;
  s.input_device_id = std::move(device);
  return s;
}

// Nothing is patched, yet the saved en and de still come out as en-US and de-DE, because
// normalising is part of applying. The device stays as it was.
TEST(SettingsPatch, EmptyObjectChangesNothingButStillNormalises) {
  AppSettingsPatch p = read("{}");
  EXPECT_EQ(p, AppSettingsPatch{});
  AppSettings s = with_device("CoreAudio:mic");
  s.saved_languages = {"en", "de"};
  EXPECT_EQ(apply_settings_patch(p, s), normalize_languages(s));
}

// Absent keeps the device, null clears it and a string replaces it. The patch therefore has to
// tell null from absent for this member.
TEST(SettingsPatch, InputDeviceHasThreeStates) {
  AppSettings s = with_device("CoreAudio:old");
  EXPECT_EQ(apply_settings_patch(read(R"({"keep_history":false})"), s).input_device_id,
            "CoreAudio:old");
  EXPECT_EQ(apply_settings_patch(read(R"({"input_device_id":null})"), s).input_device_id,
            std::nullopt);
  EXPECT_EQ(apply_settings_patch(read(R"({"input_device_id":"CoreAudio:new"})"), s).input_device_id,
            "CoreAudio:new");
}

// For these members null means the same as absent, unlike the device. Comparing with s itself
// works because the default languages are already in normal form.
TEST(SettingsPatch, NullLeavesAFieldAndForeignMembersAreIgnored) {
  AppSettings s;
  s.keep_history = false;
  s.shortcut = "Fn";
  AppSettings out = apply_settings_patch(
      read(R"({"keep_history":null,"shortcut":null,"language":null,"colour":"red"})"), s);
  EXPECT_EQ(out, s);
}

// The language is sent as de and wanted as de-DE. It takes effect only because the same patch also
// saves de-DE; otherwise the first saved language would win.
TEST(SettingsPatch, EveryFieldApplies) {
  AppSettingsPatch p = read(
      R"({"shortcut":"Ctrl+Space","shortcut_mode":"toggle","language":{"kind":"specific","language":"de"},)"
      R"("saved_languages":["en-US","de-DE"],"appearance":"dark","keep_history":false,"retain_audio":true,)"
      R"("keep_idle_bar_visible":true,"launch_at_login":true,"interaction_sounds":false,)"
      R"("automatically_learn_dictionary":false,"input_device_id":"CoreAudio:usb"})");
  AppSettings want;
  want.shortcut = "Ctrl+Space";
  want.shortcut_mode = ShortcutMode::toggle;
  want.language = LanguageChoice::specific("de-DE");
  want.saved_languages = {"en-US", "de-DE"};
  want.appearance = Appearance::dark;
  want.keep_history = false;
  want.retain_audio = true;
  want.keep_idle_bar_visible = true;
  want.launch_at_login = true;
  want.interaction_sounds = false;
  want.automatically_learn_dictionary = false;
  want.input_device_id = "CoreAudio:usb";
  EXPECT_EQ(apply_settings_patch(p, AppSettings{}), want);
}

// The patch's members are declared from their own list: each is read under its settings key, is
// the only member a patch of that key holds, and changes that settings member alone.
TEST(SettingsPatch, EachMemberIsReadUnderItsKeyAndChangesItsSettingsMember) {
  // Each value differs from its default, so a member that is not read or applied leaves a trace.
  // The automatic language normalises back to en-US, so for that member the comparison of the
  // patches is the telling one.
  AppSettings changed;
  changed.shortcut = "Ctrl+Space";
  changed.shortcut_mode = ShortcutMode::toggle;
  changed.language = LanguageChoice::automatic();
  changed.saved_languages = {"en-US", "de-DE"};
  changed.input_device_id = "CoreAudio:usb";
  changed.appearance = Appearance::dark;
  changed.keep_history = false;
  changed.retain_audio = true;
  changed.keep_idle_bar_visible = true;
  changed.launch_at_login = true;
  changed.interaction_sounds = false;
  changed.automatically_learn_dictionary = false;
  // Taking the values from the writer's output feeds the patch reader the same forms that are
  // stored.
  const nlohmann::json written = nlohmann::json::parse(json::to_text(changed));
// The member's name doubles as its JSON key through #member, so the two must be spelled alike;
// at() throws if the writer left the key out. The expected settings are normalised as well, since
// applying a patch does that even when no language changed.
#define CORVANE_CHECK_MEMBER(member)                                                             \
  {                                                                                              \
    const AppSettingsPatch patch =                                                               \
        read(nlohmann::json{{#member, written.at(#member)}}.dump().c_str());                     \
    AppSettingsPatch only;                                                                       \
    only.member = changed.member;                                                                \
    EXPECT_EQ(patch, only) << #member;                                                           \
    AppSettings want;                                                                            \
    want.member = changed.member;                                                                \
    EXPECT_EQ(apply_settings_patch(patch, AppSettings{}), normalize_languages(want)) << #member; \
  }
  // Expands the check once per listed member. One added to the list is covered without a new test,
  // but needs a non-default value in changed above for the check to tell anything.
  CORVANE_APP_SETTINGS_MEMBERS(CORVANE_CHECK_MEMBER)
#undef CORVANE_CHECK_MEMBER
}

// Sent alone, fr-FR is not in the default saved list of en-US, so the language falls back to
// en-US. Sent together with a list that holds it, fr-FR stays, although it comes first in the
// text; normalising after each member would have lost it.
TEST(SettingsPatch, LanguagesAreNormalisedAfterTheWholePatch) {
  struct Case {
    const char* patch;
    std::string want_language;
    std::vector<std::string> want_saved;
  } cases[] = {
      // A new language that is not saved does not take effect.
      {R"({"language":{"kind":"specific","language":"fr-FR"}})", "en-US", {"en-US"}},
      {R"({"language":{"kind":"specific","language":"fr-FR"},"saved_languages":["fr-FR","en-US"]})",
       "fr-FR",
       {"fr-FR", "en-US"}},
      {R"({"saved_languages":["en","en-US"]})", "en-US", {"en-US"}},
      {R"({"language":{"kind":"auto"}})", "en-US", {"en-US"}},
      {R"({"saved_languages":[]})", "en-US", {"en-US"}},
  };
  for (const auto& c : cases) {
    AppSettings out = apply_settings_patch(read(c.patch), AppSettings{});
    EXPECT_EQ(out.language, LanguageChoice::specific(c.want_language)) << c.patch;
    EXPECT_EQ(out.saved_languages, c.want_saved) << c.patch;
  }
}

// One bad member refuses the whole patch, even beside a good one, as with keep_history true and
// retain_audio 1. The messages do not name the member, unlike those of the full settings reader.
TEST(SettingsPatch, ValuesOfTheWrongFormFailTheWholePatch) {
  struct Case {
    const char* patch;
    const char* message;  // nullptr: any
  } cases[] = {
      {R"([])", "invalid type: sequence, expected struct AppSettingsPatch"},
      {R"("keep_history")", nullptr},
      {R"(null)", nullptr},
      {R"({"keep_history":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"shortcut_mode":"Hold"})", "unknown variant `Hold`, expected `hold` or `toggle`"},
      {R"({"appearance":"blue"})",
       "unknown variant `blue`, expected one of `system`, `light`, `dark`"},
      {R"({"saved_languages":"en-US"})", R"(invalid type: string "en-US", expected a sequence)"},
      {R"({"saved_languages":["en-US",1]})", nullptr},
      {R"({"input_device_id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"input_device_id":false})", nullptr},
      {R"({"language":{"kind":"other"}})", nullptr},
      {R"({"language":{"kind":"specific"}})", "missing field `language`"},
      {R"({"language":"en-US"})", nullptr},
      {R"({"shortcut":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"keep_history":true,"retain_audio":1})", nullptr},
  };
  for (const auto& c : cases) {
    auto value = json::parse_strict(c.patch);
    // The text itself must parse, so that the refusal below comes from the patch reader and not
    // from the JSON parser.
    ASSERT_TRUE(value) << c.patch;
    auto p = deserialize_settings_patch(*value);
    ASSERT_FALSE(p) << c.patch;
    if (c.message) {
      EXPECT_EQ(p.error(), c.message) << c.patch;
    }
  }
}

}  // namespace
}  // namespace corvane::settings
