/*
 * Pins the JSON form of the settings record in both directions. The writer tests compare output
 * byte for byte with literal text, and one of them reads that text back. The reader tests mostly
 * edit one minimal valid object, kRequiredOnly, and check whether read_app_settings_json takes or
 * refuses the result. Because an edited case starts from valid text, a refusal points at the edit
 * itself. A result is tested by its truth value, and a failed one carries its message in error().
 */
#include "settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.hpp"
#include "default_settings_json.hpp"

namespace corvane::settings {
namespace {

using testing::kDefaultSettingsJson;

// The required members alone.
constexpr const char* kRequiredOnly =
    R"({"shortcut":"Fn","shortcut_mode":"toggle","language":{"kind":"auto"},)"
    R"("appearance":"dark","keep_history":false,"retain_audio":true,)"
    R"("keep_idle_bar_visible":true,"launch_at_login":true,"interaction_sounds":false})";

// Compares a default-constructed record with the shared literal, so a changed default, key or
// member order fails here even where the text would still parse.
TEST(AppSettingsJson, DefaultsAreWrittenByteForByte) {
  EXPECT_EQ(json::to_text(AppSettings{}), kDefaultSettingsJson);
}

// Gives each member a value other than its default, so one that the writer skipped or the reader
// ignored shows up as a difference.
TEST(AppSettingsJson, WriterAppendsEveryOtherFormByteForByteAndItRoundTrips) {
  AppSettings s;
  // Holds a double quote, a backslash and a newline, each of which the writer must turn into a
  // two-character escape; the tab in the device id below does the same for \t.
  s.shortcut = "Ctrl+\"Alt\"\\Space\n";
  s.shortcut_mode = ShortcutMode::toggle;
  s.language = LanguageChoice::automatic();
  s.saved_languages = {};
  s.input_device_id = "CoreAudio:alsa_input.usb-Mic\t1";
  s.appearance = Appearance::light;
  s.keep_history = false;
  s.retain_audio = true;
  s.keep_idle_bar_visible = true;
  s.launch_at_login = true;
  s.interaction_sounds = false;
  s.automatically_learn_dictionary = false;

  // Starting from a non-empty buffer shows that the writer appends instead of replacing. The
  // prefix has seven characters, hence substr(7) below.
  std::string out = "prefix:";
  write_app_settings_json(s, out);
  // With a start position of 0, rfind can match only at the beginning, so this is a starts-with
  // test.
  ASSERT_EQ(out.rfind("prefix:", 0), 0u);
  std::string text = out.substr(7);
  // Every member in its stored form and order: the other forms of the defaults' members (auto,
  // an empty list, a device, escapes) and every flag turned.
  EXPECT_EQ(text, R"({"shortcut":"Ctrl+\"Alt\"\\Space\n","shortcut_mode":"toggle",)"
                  R"("language":{"kind":"auto"},"saved_languages":[],)"
                  R"("input_device_id":"CoreAudio:alsa_input.usb-Mic\t1","appearance":"light",)"
                  R"("keep_history":false,"retain_audio":true,"keep_idle_bar_visible":true,)"
                  R"("launch_at_login":true,"interaction_sounds":false,)"
                  R"("automatically_learn_dictionary":false})");
  EXPECT_NE(text.find(R"("language":{"kind":"auto"},"saved_languages":[],)"), std::string::npos);
  EXPECT_NE(text.find(R"("shortcut":"Ctrl+\"Alt\"\\Space\n")"), std::string::npos);
  auto back = read_app_settings_json(text);
  // Asserted, not just expected, because the next line dereferences the result.
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

// Three members are missing from the text: the saved languages, the device and the learning flag.
// The list reads as empty although a default-constructed record holds en-US, so a reader that
// started from AppSettings{} and overwrote only what it found would fail here.
TEST(AppSettingsJson, OptionalMembersTakeTheirAbsentValues) {
  auto s = read_app_settings_json(kRequiredOnly);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->shortcut, "Fn");
  EXPECT_EQ(s->shortcut_mode, ShortcutMode::toggle);
  EXPECT_TRUE(s->language.is_auto());
  EXPECT_TRUE(s->saved_languages.empty());
  EXPECT_FALSE(s->input_device_id.has_value());
  EXPECT_EQ(s->appearance, Appearance::dark);
  EXPECT_FALSE(s->keep_history);
  EXPECT_TRUE(s->retain_audio);
  EXPECT_TRUE(s->keep_idle_bar_visible);
  EXPECT_TRUE(s->launch_at_login);
  EXPECT_FALSE(s->interaction_sounds);
  EXPECT_TRUE(s->automatically_learn_dictionary);
}

// Replaces `from` (which must occur) in the required-only text.
std::string edited(const std::string& from, const std::string& to) {
  std::string text = kRequiredOnly;
  auto at = text.find(from);
  // ASSERT works only in functions returning void, so this merely records the failure. If the text
  // does not occur, replace() below gets npos as its position and throws std::out_of_range.
  EXPECT_NE(at, std::string::npos) << from;
  // Replaces the first occurrence only. To insert a member, the cases replace the key "appearance"
  // with the new member followed by that same key.
  return text.replace(at, from.size(), to);
}

// Checks success only, not the values read. Codes such as xx and EN-us pass because the reader
// takes any strings in the list; dropping unsupported codes is left to normalize_languages.
TEST(AppSettingsJson, ReaderAcceptsTheseForms) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"white space around and inside",
       "\n { \"shortcut\" : \"Fn\" , \"shortcut_mode\":\"toggle\",\r\n \"language\" : { "
       "\"kind\" : \"auto\" } , \"appearance\":\"dark\",\"keep_history\":false,"
       "\"retain_audio\":true,\"keep_idle_bar_visible\":true,\"launch_at_login\":true,"
       "\"interaction_sounds\":false } \t\n"},
      {"members in another order",
       R"({"interaction_sounds":false,"launch_at_login":true,"keep_idle_bar_visible":true,)"
       R"("retain_audio":true,"keep_history":false,"appearance":"dark",)"
       R"("language":{"kind":"auto"},"shortcut_mode":"toggle","shortcut":"Fn"})"},
      {"unknown member of any value",
       edited(R"("shortcut":"Fn",)", R"("shortcut":"Fn","future":{"a":[1,{"b":null}]},)")},
      {"null device", edited(R"("appearance")", R"("input_device_id":null,"appearance")")},
      {"language with language member first",
       edited(R"({"kind":"auto"})", R"({"language":"de-DE","kind":"specific"})")},
      {"language with another member", edited(R"({"kind":"auto"})", R"({"kind":"auto","x":1})")},
      {"auto with a null language",
       edited(R"({"kind":"auto"})", R"({"kind":"auto","language":null})")},
      {"any language codes",
       edited(R"("appearance")", R"("saved_languages":["xx","EN-us"],"appearance")")},
  };
  for (const auto& c : cases) {
    auto s = read_app_settings_json(c.text);
    // The conditional keeps error() from being called on a result that succeeded.
    EXPECT_TRUE(s) << c.what << ": " << (s ? "" : s.error());
  }
}

// Being optional does not make a member nullable: saved_languages and
// automatically_learn_dictionary may be left out but not be null, whereas a null input_device_id
// is accepted above. The parts of language must agree too: specific needs a language string, and
// auto refuses one. A repeated key is refused even when the key is unknown.
TEST(AppSettingsJson, ReaderRefusesTheseForms) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a member given twice",
       edited(R"("keep_history":false)", R"("keep_history":false,"keep_history":false)")},
      {"an unknown member given twice",
       edited(R"("shortcut":"Fn",)", R"("shortcut":"Fn","x":1,"x":1,)")},
      {"capitalised enumeration", edited(R"("toggle")", R"("Hold")")},
      {"unknown appearance", edited(R"("dark")", R"("Dark")")},
      {"trailing garbage", std::string(kRequiredOnly) + " x"},
      {"a second object", std::string(kRequiredOnly) + "{}"},
      {"null saved languages", edited(R"("appearance")", R"("saved_languages":null,"appearance")")},
      {"a saved language that is no string",
       edited(R"("appearance")", R"("saved_languages":["en-US",5],"appearance")")},
      {"saved languages as one string",
       edited(R"("appearance")", R"("saved_languages":"en-US","appearance")")},
      {"null keep_history", edited(R"("keep_history":false)", R"("keep_history":null)")},
      {"number as boolean", edited(R"("keep_history":false)", R"("keep_history":0)")},
      {"null learning flag",
       edited(R"("appearance")", R"("automatically_learn_dictionary":null,"appearance")")},
      {"missing appearance", edited(R"("appearance":"dark",)", "")},
      {"missing shortcut", edited(R"("shortcut":"Fn",)", "")},
      {"device as number", edited(R"("appearance")", R"("input_device_id":3,"appearance")")},
      {"language without kind", edited(R"({"kind":"auto"})", R"({"language":"en-US"})")},
      {"specific without language", edited(R"({"kind":"auto"})", R"({"kind":"specific"})")},
      {"specific with null language",
       edited(R"({"kind":"auto"})", R"({"kind":"specific","language":null})")},
      {"auto with a language",
       edited(R"({"kind":"auto"})", R"({"kind":"auto","language":"en-US"})")},
      {"unknown kind", edited(R"({"kind":"auto"})", R"({"kind":"Auto"})")},
      {"language as a string", edited(R"({"kind":"auto"})", R"("en-US")")},
      {"an array", "[]"},
      {"not JSON", "{"},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_app_settings_json(c.text)) << c.what << ": " << c.text;
  }
}

// The wording is part of the contract. A bad value is reported with its member's name in front;
// the patch reader gives the same variant message without that prefix.
TEST(AppSettingsJson, ErrorsNameTheMemberAndTheExpectedNames) {
  auto s = read_app_settings_json(edited(R"("toggle")", R"("Hold")"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "shortcut_mode: unknown variant `Hold`, expected `hold` or `toggle`");
  // The comma is removed along with the member, so the text stays valid JSON and the error is
  // about the missing member, not the syntax.
  s = read_app_settings_json(edited(R"("appearance":"dark",)", ""));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "missing field `appearance`");
}

}  // namespace
}  // namespace corvane::settings
