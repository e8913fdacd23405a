// The built-in dictation languages and what is derived from them.
//
// The application knows a fixed table of 37 languages, built in and never changed at run time.
// This module offers the table as option records (the language pickers), the canonical locale
// code of a stored text (the settings normalisation keeps only codes of the table), and the
// bar's language item for one saved code. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_description.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::settings {

struct AppSettings;

// One built-in language. `locale` is always two lower-case letters, a hyphen and two upper-case
// letters; `short_label` is the two-letter label used where room is short.
struct LanguageOption {
  std::string locale;
  std::string name;
  std::string native_name;
  std::string short_label;

  bool operator==(const LanguageOption&) const = default;
};
inline auto describe_record(records::Type<LanguageOption>) {
  using R = LanguageOption;
  return records::record<R>("LanguageOption", records::member("locale", &R::locale),
                            records::member("name", &R::name),
                            records::member("native_name", &R::native_name),
                            records::member("short_label", &R::short_label));
}

// The bar's item for one saved language: the English name as label, selected when it is the
// current language.
struct LanguageMenuItem {
  std::string locale;
  std::string label;
  bool selected = false;

  bool operator==(const LanguageMenuItem&) const = default;
};

void write_value(json::Writer& w, const LanguageMenuItem& item);

// Copies of the 37 built-in rows, in table order (Arabic first, Vietnamese last).
std::vector<LanguageOption> language_options();

// The table's code for `code`: the five short forms en, es, fr, de and pt stand for en-US, es-ES,
// fr-FR, de-DE and pt-BR; anything else must equal a row's locale byte for byte (so "EN",
// "en_US" and "it" have none). The view points into the built-in table.
std::optional<std::string_view> canonical_language_code(std::string_view code);

// The item for `code` (exactly a row's locale, no short forms), or none when no option has it.
std::optional<LanguageMenuItem> language_menu_item(const std::vector<LanguageOption>& options,
                                                   const AppSettings& settings,
                                                   std::string_view code);

}  // namespace corvane::settings
