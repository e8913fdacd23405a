/*
 * Answers the main language of a text by asking CLD2 once and translating its verdict through a
 * fixed table into a plain code. The factory at the end returns the one implementation, which
 * keeps no state between calls. A verdict that the table does not hold comes back as no answer.
 */
#include "platform/linux/cld2_language_identifier.hpp"

#include <cstdio>  // CLD2's header uses FILE without including it

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <climits>
#include <utility>

namespace corvane::platform {
namespace {

// CLD2's languages that the built-in language table holds, with the table's plain code.
constexpr std::pair<CLD2::Language, const char*> kTableLanguages[] = {
    {CLD2::ARABIC, "ar"},     {CLD2::BULGARIAN, "bg"}, {CLD2::CHINESE, "zh"},
    {CLD2::CHINESE_T, "zh"},  {CLD2::CROATIAN, "hr"},  {CLD2::CZECH, "cs"},
    {CLD2::DANISH, "da"},     {CLD2::DUTCH, "nl"},     {CLD2::ENGLISH, "en"},
    {CLD2::ESTONIAN, "et"},   {CLD2::FINNISH, "fi"},   {CLD2::FRENCH, "fr"},
    {CLD2::GERMAN, "de"},     {CLD2::GREEK, "el"},     {CLD2::HINDI, "hi"},
    {CLD2::HUNGARIAN, "hu"},  {CLD2::ITALIAN, "it"},   {CLD2::JAPANESE, "ja"},
    {CLD2::KOREAN, "ko"},     {CLD2::LATVIAN, "lv"},   {CLD2::LITHUANIAN, "lt"},
    {CLD2::MALTESE, "mt"},    {CLD2::NORWEGIAN, "nb"}, {CLD2::POLISH, "pl"},
    {CLD2::PORTUGUESE, "pt"}, {CLD2::ROMANIAN, "ro"},  {CLD2::RUSSIAN, "ru"},
    {CLD2::SLOVAK, "sk"},     {CLD2::SLOVENIAN, "sl"}, {CLD2::SPANISH, "es"},
    {CLD2::SWEDISH, "sv"},    {CLD2::TURKISH, "tr"},   {CLD2::UKRAINIAN, "uk"},
    {CLD2::VIETNAMESE, "vi"},
};

class Cld2LanguageIdentifier final : public LanguageIdentifier {
 public:
  std::optional<std::string> dominant_language(std::string_view text) const override {
    // CLD2 takes the length as an int, so a text above INT_MAX bytes is refused before the cast
    // below could change its size.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language top3[3];
    int percent3[3];
    double scores3[3];
    int text_bytes = 0;
    bool reliable = false;
    int valid_prefix_bytes = 0;
    // This variant checks the text as UTF-8 while it scans; a malformed text yields the unknown
    // language, which the table does not hold. The result rests on the returned language alone.
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        text.data(), static_cast<int>(text.size()), /*is_plain_text=*/true, &hints,
        CLD2::kCLDFlagBestEffort, top3, percent3, scores3, /*resultchunkvector=*/nullptr,
        &text_bytes, &reliable, &valid_prefix_bytes);
    // Several CLD2 languages may share a code: CHINESE and CHINESE_T both end as "zh".
    for (const auto& [cld2_language, code] : kTableLanguages) {
      if (cld2_language == language) return std::string(code);
    }
    // The unknown language ends here too.
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<LanguageIdentifier> make_cld2_language_identifier() {
  return std::make_unique<Cld2LanguageIdentifier>();
}

}  // namespace corvane::platform
