/*
 * Holds the built-in languages in a constant table and answers lookups from it. Option lists are
 * copied out of the table, and stored codes are matched against it after short forms are expanded.
 * The menu item is instead looked up in the option list the caller passes, and takes its selected
 * mark from the settings. Nothing here changes after start, so no call depends on an earlier one.
 */
#include "settings/languages.hpp"

#include <array>

#include "base/json_writer.hpp"
#include "settings/app_settings.hpp"

namespace corvane::settings {
namespace {

// The views point at string literals, which live as long as the program; canonical_language_code
// hands out such a view and relies on this.
struct Row {
  std::string_view locale;
  std::string_view name;
  std::string_view native_name;
  std::string_view short_label;
};

// The order is the order of the language pickers. The native names are kept exactly as each
// language writes itself, lower case included (Latvian, Lithuanian, Slovenian).
constexpr std::array<Row, 37> kLanguages{{
    {"ar-AR", "Arabic", "العربية", "AR"},
    {"bg-BG", "Bulgarian", "Български", "BG"},
    {"zh-CN", "Chinese (Simplified)", "简体中文", "ZH"},
    {"hr-HR", "Croatian", "Hrvatski", "HR"},
    {"cs-CZ", "Czech", "Čeština", "CS"},
    {"da-DK", "Danish", "Dansk", "DA"},
    {"nl-NL", "Dutch", "Nederlands", "NL"},
    {"en-GB", "English (UK)", "English", "EN"},
    {"en-US", "English (US)", "English", "EN"},
    {"et-EE", "Estonian", "Eesti", "ET"},
    {"fi-FI", "Finnish", "Suomi", "FI"},
    {"fr-CA", "French (Canada)", "Français (Canada)", "FR"},
    {"fr-FR", "French (France)", "Français", "FR"},
    {"de-DE", "German", "Deutsch", "DE"},
    {"el-GR", "Greek", "Ελληνικά", "EL"},
    {"hi-IN", "Hindi", "हिन्दी", "HI"},
    {"hu-HU", "Hungarian", "Magyar", "HU"},
    {"it-IT", "Italian", "Italiano", "IT"},
    {"ja-JP", "Japanese", "日本語", "JA"},
    {"ko-KR", "Korean", "한국어", "KO"},
    {"lv-LV", "Latvian", "latviešu", "LV"},
    {"lt-LT", "Lithuanian", "lietuvių", "LT"},
    {"mt-MT", "Maltese", "Malti", "MT"},
    {"nb-NO", "Norwegian Bokmål", "Norsk bokmål", "NB"},
    {"pl-PL", "Polish", "Polski", "PL"},
    {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)", "PT"},
    {"pt-PT", "Portuguese (Portugal)", "Português (Portugal)", "PT"},
    {"ro-RO", "Romanian", "Română", "RO"},
    {"ru-RU", "Russian", "Русский", "RU"},
    {"sk-SK", "Slovak", "Slovenčina", "SK"},
    {"sl-SI", "Slovenian", "slovenščina", "SL"},
    {"es-ES", "Spanish (Spain)", "Español", "ES"},
    {"es-US", "Spanish (US)", "Español (EE. UU.)", "ES"},
    {"sv-SE", "Swedish", "Svenska", "SV"},
    {"tr-TR", "Turkish", "Türkçe", "TR"},
    {"uk-UA", "Ukrainian", "Українська", "UK"},
    {"vi-VN", "Vietnamese", "Tiếng Việt", "VI"},
}};

// Two-letter texts that stand for one full code; every other two-letter text is unsupported.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kShortForms{{
    {"en", "en-US"},
    {"es", "es-ES"},
    {"fr", "fr-FR"},
    {"de", "de-DE"},
    {"pt", "pt-BR"},
}};

}  // namespace

// LanguageMenuItem has no record description, unlike LanguageOption, so a member added to it must
// be written here by hand.
void write_value(json::Writer& w, const LanguageMenuItem& item) {
  w.begin_object();
  w.field("locale", item.locale);
  w.field("label", item.label);
  w.field("selected", item.selected);
  w.end_object();
}

std::vector<LanguageOption> language_options() {
  std::vector<LanguageOption> out;
  out.reserve(kLanguages.size());
  for (const Row& row : kLanguages) {
    out.push_back({std::string(row.locale), std::string(row.name), std::string(row.native_name),
                   std::string(row.short_label)});
  }
  return out;
}

std::optional<std::string_view> canonical_language_code(std::string_view code) {
  // Each short form has two bytes and each locale five, so longer texts skip this step. "fr"
  // becomes "fr-FR", although "fr-CA" comes earlier in the table; "it" has no short form, stays as
  // it is and matches no row below.
  if (code.size() == 2) {
    for (const auto& [short_form, full] : kShortForms) {
      if (code == short_form) {
        code = full;
        break;
      }
    }
  }
  // Expanded short forms pass through this search as well, so a short form whose full code had no
  // row would give none.
  for (const Row& row : kLanguages) {
    // Answers the row's view and not `code`, which may point into a string of the caller that ends
    // sooner.
    if (row.locale == code) return row.locale;
  }
  return std::nullopt;
}

std::optional<LanguageMenuItem> language_menu_item(const std::vector<LanguageOption>& options,
                                                   const AppSettings& settings,
                                                   std::string_view code) {
  for (const LanguageOption& option : options) {
    if (option.locale != code) continue;
    // With automatic detection the optional is empty and equals no code, so the item is not
    // selected. The comparison is exact: a settings language still stored as "en" would not select
    // "en-US", so the settings should be normalised first.
    return LanguageMenuItem{std::string(code), option.name, settings.language.language == code};
  }
  return std::nullopt;
}

}  // namespace corvane::settings
