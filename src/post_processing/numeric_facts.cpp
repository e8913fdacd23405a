#include "post_processing/numeric_facts.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "unicode/case.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::post_processing::numeric_facts {
namespace {

// Number word tables, lowercase and in NFC, byte for byte. The units run from 0 upwards by
// index (French stops at 16); the other words keep their own text as the fact.
constexpr std::string_view kEnUnits[] = {"zero",    "one",     "two",       "three",    "four",
                                         "five",    "six",     "seven",     "eight",    "nine",
                                         "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                         "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::string_view kEsUnits[] = {
    "cero",    "uno",    "dos",       "tres",       "cuatro",    "cinco",     "seis",
    "siete",   "ocho",   "nueve",     "diez",       "once",      "doce",      "trece",
    "catorce", "quince", "dieciséis", "diecisiete", "dieciocho", "diecinueve"};
constexpr std::string_view kPtUnits[] = {"zero",   "um",        "dois",      "três",    "quatro",
                                         "cinco",  "seis",      "sete",      "oito",    "nove",
                                         "dez",    "onze",      "doze",      "treze",   "catorze",
                                         "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr std::string_view kFrUnits[] = {"zéro",  "un",     "deux",     "trois",  "quatre", "cinq",
                                         "six",   "sept",   "huit",     "neuf",   "dix",    "onze",
                                         "douze", "treize", "quatorze", "quinze", "seize"};

constexpr std::string_view kEnOthers[] = {"twenty",  "thirty",  "forty",  "fifty",    "sixty",
                                          "seventy", "eighty",  "ninety", "hundred",  "thousand",
                                          "million", "billion", "minus",  "negative", "point"};
constexpr std::string_view kEsOthers[] = {
    "un",           "una",         "veinte",     "veintiuno",   "veintidós",  "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve",
    "treinta",      "cuarenta",    "cincuenta",  "sesenta",     "setenta",    "ochenta",
    "noventa",      "cien",        "ciento",     "mil",         "millón",     "millones",
    "menos",        "punto",       "coma"};
constexpr std::string_view kPtOthers[] = {
    "uma",     "duas", "vinte", "trinta", "quarenta", "cinquenta", "sessenta", "setenta", "oitenta",
    "noventa", "cem",  "cento", "mil",    "milhão",   "milhões",   "menos",    "vírgula"};
constexpr std::string_view kFrOthers[] = {"une",       "vingt",    "vingts", "trente", "quarante",
                                          "cinquante", "soixante", "cent",   "cents",  "mille",
                                          "million",   "millions", "moins",  "virgule"};

// Phrases that take back the number before them, in the order they are tried.
constexpr std::string_view kEnCorrections[] = {"no", "actually", "make that", "rather"};
constexpr std::string_view kEsCorrections[] = {"no", "mejor", "en realidad"};
constexpr std::string_view kPtCorrections[] = {"não", "na verdade", "melhor"};
constexpr std::string_view kFrCorrections[] = {"non", "en fait", "plutôt"};

struct Language {
  std::string_view code;
  std::span<const std::string_view> units;
  std::span<const std::string_view> others;
  std::span<const std::string_view> corrections;
  // The unit 1 doubles as an article ("um", "un") and stays a word fact.
  std::string_view article_one;
};

constexpr Language kLanguages[] = {
    {"en", kEnUnits, kEnOthers, kEnCorrections, {}},
    {"es", kEsUnits, kEsOthers, kEsCorrections, {}},
    {"pt", kPtUnits, kPtOthers, kPtCorrections, "um"},
    {"fr", kFrUnits, kFrOthers, kFrCorrections, "un"},
};

// Texts between two number words that join them into one fact, in every language.
constexpr std::string_view kJoiners[] = {"", "-", "e", "y", "et", "and"};

const Language* find_language(std::string_view code) {
  for (const Language& language : kLanguages) {
    if (language.code == code) return &language;
  }
  return nullptr;
}

template <std::size_t N>
bool contains(const std::string_view (&table)[N], std::string_view word) {
  return std::find(std::begin(table), std::end(table), word) != std::end(table);
}

bool contains(std::span<const std::string_view> table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// A digit is any scalar of general category N, a letter any Alphabetic one (the ASCII digits and
// letters among them).
bool is_digit(char32_t c) { return unicode::is_numeric(c); }
bool is_letter(char32_t c) { return unicode::is_alphabetic(c); }

bool is_sign(char32_t c) {
  return c == U'$' || c == U'+' || c == U'-' || c == U'£' || c == U'€' || c == U'\u2212';
}

bool is_sign_lookahead(char32_t c) {
  return c == U'$' || c == U'+' || c == U',' || c == U'-' || c == U'.' || c == U'£' || c == U'€' ||
         c == U'\u2212';
}

bool is_number_separator(char32_t c) {
  return c == U',' || c == U'-' || c == U'.' || c == U'/' || c == U':' || c == U'\u2212';
}

bool is_phrase_boundary(char32_t c) {
  return c == U',' || c == U'.' || c == U'\u2014' || c == U'-';
}

bool is_gap_trim(char32_t c) { return c == U',' || c == U'\u2014' || c == U'-'; }

bool digit_at(std::string_view text, std::size_t at) {
  return at < text.size() && is_digit(unicode::decode_at(text, at).value);
}

// Where a number whose first digit is at `at` ends: it runs over letters and digits, and over
// one separator between two digits ("10,000", "2024-01-05", "10:30", "1/2").
std::size_t number_end(std::string_view text, std::size_t at) {
  bool after_digit = false;
  while (at < text.size()) {
    const unicode::CodePoint cp = unicode::decode_at(text, at);
    if (is_digit(cp.value) || is_letter(cp.value)) {
      after_digit = is_digit(cp.value);
      at += cp.size;
    } else if (after_digit && is_number_separator(cp.value) && digit_at(text, at + cp.size)) {
      after_digit = false;
      at += cp.size;
    } else {
      break;
    }
  }
  return at;
}

// After a sign or currency symbol: the offset of the digit that makes it part of a number
// (white space skipped, at most two more sign-like characters), or nothing.
std::optional<std::size_t> digit_after_sign(std::string_view text, std::size_t at) {
  int extra = 0;
  while (at < text.size()) {
    const unicode::CodePoint cp = unicode::decode_at(text, at);
    if (is_digit(cp.value)) return at;
    if (unicode::is_white_space(cp.value)) {
      at += cp.size;
    } else if (is_sign_lookahead(cp.value) && extra < 2) {
      ++extra;
      at += cp.size;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::size_t word_end(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const unicode::CodePoint cp = unicode::decode_at(text, at);
    if (!is_digit(cp.value) && !is_letter(cp.value)) break;
    at += cp.size;
  }
  return at;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  unicode::WhiteSpaceSplitter pieces(text);
  while (const auto piece = pieces.next()) out.append(*piece);
  return out;
}

bool has_digit(std::string_view text) {
  for (const unicode::CodePointAt cp : unicode::code_points(text)) {
    if (is_digit(cp.value)) return true;
  }
  return false;
}

// The fact key of a lowercased word without digits, or nothing.
std::optional<std::string> word_key(const Language& language, std::string_view word) {
  if (language.code == "pt" && word == "duas") return "n:2";
  const auto unit = std::find(language.units.begin(), language.units.end(), word);
  if (unit != language.units.end()) {
    if (word == language.article_one) return "word:" + std::string(word);
    return "n:" + std::to_string(unit - language.units.begin());
  }
  if (contains(language.others, word)) return "word:" + std::string(word);
  return std::nullopt;
}

// "words:" + the lowercased text with "-" read as a space and white space collapsed.
std::string words_key(std::string_view text) {
  std::string lowered = unicode::to_lower(text);
  std::replace(lowered.begin(), lowered.end(), '-', ' ');
  std::string key = "words:";
  bool first = true;
  unicode::WhiteSpaceSplitter pieces(lowered);
  while (const auto piece = pieces.next()) {
    if (!first) key.push_back(' ');
    key.append(*piece);
    first = false;
  }
  return key;
}

// Adds a number-word fact, or extends the previous one when only a joiner separates them.
void add_word_fact(std::vector<NumericFact>& facts, std::string_view text, NumericFact fact) {
  if (!facts.empty() && facts.back().is_word) {
    NumericFact& last = facts.back();
    const std::string between =
        unicode::to_lower(unicode::trim(text.substr(last.end, fact.start - last.end)));
    if (contains(kJoiners, between)) {
      last.end = fact.end;
      last.key = words_key(text.substr(last.start, last.end - last.start));
      return;
    }
  }
  facts.push_back(std::move(fact));
}

// Removes trailing scalars of a class, repeatedly.
template <class Predicate>
std::string_view strip_trailing(std::string_view text, Predicate&& in_class) {
  while (!text.empty()) {
    const unicode::CodePoint cp = unicode::decode_before(text, text.size());
    if (!in_class(cp.value)) break;
    text.remove_suffix(cp.size);
  }
  return text;
}

// Whether `facts[i]` is a number the speaker took back at once, as in "5, no, 6" or
// "5 apples, no, 6 apples".
bool is_self_corrected(std::string_view cleaned, const std::vector<NumericFact>& facts,
                       std::size_t i, const Language* language) {
  if (language == nullptr || i + 1 >= facts.size()) return false;
  const NumericFact& fact = facts[i];
  const NumericFact& next = facts[i + 1];
  const std::string lowered_gap =
      unicode::to_lower(cleaned.substr(fact.end, next.start - fact.end));
  const std::string_view gap =
      unicode::trim_end(strip_trailing(unicode::trim(lowered_gap), is_gap_trim));
  for (const std::string_view phrase : language->corrections) {
    if (!gap.ends_with(phrase)) continue;
    const std::string_view prefix = unicode::trim_end(gap.substr(0, gap.size() - phrase.size()));
    if (prefix.empty() ||
        !is_phrase_boundary(unicode::decode_before(prefix, prefix.size()).value)) {
      continue;
    }
    const std::string_view words = unicode::trim(strip_trailing(prefix, is_phrase_boundary));
    if (words.empty()) return true;
    const auto range = unicode::code_points(words);
    const bool wordy = std::all_of(range.begin(), range.end(), [](unicode::CodePointAt cp) {
      return is_letter(cp.value) || unicode::is_white_space(cp.value) || cp.value == U'-';
    });
    if (!wordy) continue;
    // Enough of the text after the next number to hold the words and the scalar after them.
    const std::string after =
        unicode::to_lower_prefix(unicode::trim_start(cleaned.substr(next.end)), words.size() + 4);
    if (!std::string_view(after).starts_with(words)) continue;
    if (after.size() > words.size() &&
        unicode::is_alphanumeric(unicode::decode_at(after, words.size()).value)) {
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

std::vector<NumericFact> extract_numeric_facts(std::string_view text, std::string_view language) {
  const Language* words = find_language(language);
  std::vector<NumericFact> facts;
  std::size_t at = 0;
  while (at < text.size()) {
    const unicode::CodePoint cp = unicode::decode_at(text, at);
    std::optional<std::size_t> first_digit;
    if (is_digit(cp.value)) {
      first_digit = at;
    } else if (is_sign(cp.value)) {
      first_digit = digit_after_sign(text, at + cp.size);
    } else if ((cp.value == U',' || cp.value == U'.') && digit_at(text, at + 1)) {
      first_digit = at + 1;
    }
    if (first_digit) {
      const std::size_t end = number_end(text, *first_digit);
      facts.push_back({"n:" + without_white_space(unicode::to_lower(text.substr(at, end - at))), at,
                       end, false});
      at = end;
    } else if (is_letter(cp.value)) {
      const std::size_t end = word_end(text, at);
      const std::string word = unicode::to_lower(text.substr(at, end - at));
      if (has_digit(word)) {
        facts.push_back({"n:" + word, at, end, false});
      } else if (words != nullptr) {
        if (auto key = word_key(*words, word)) {
          add_word_fact(facts, text, {std::move(*key), at, end, true});
        }
      }
      at = end;
    } else {
      at += cp.size;
    }
  }
  return facts;
}

bool correction_preserves_facts(std::string_view cleaned, std::string_view corrected,
                                std::string_view language) {
  const std::vector<NumericFact> original = extract_numeric_facts(cleaned, language);
  const std::vector<NumericFact> kept = extract_numeric_facts(corrected, language);
  const auto same_key = [](const NumericFact& a, const NumericFact& b) { return a.key == b.key; };
  if (std::equal(original.begin(), original.end(), kept.begin(), kept.end(), same_key)) {
    return true;
  }
  if (kept.size() >= original.size()) return false;

  // reach[l]: the first l kept facts can be matched by the original facts read so far, when the
  // unmatched ones were all taken back by the speaker.
  const Language* words = find_language(language);
  std::vector<char> reach(kept.size() + 1, 0);
  std::vector<char> next(kept.size() + 1, 0);
  reach[0] = 1;
  for (std::size_t i = 0; i < original.size(); ++i) {
    std::fill(next.begin(), next.end(), 0);
    std::optional<bool> self_corrected;
    for (std::size_t l = 0; l <= kept.size(); ++l) {
      if (!reach[l]) continue;
      if (!self_corrected) self_corrected = is_self_corrected(cleaned, original, i, words);
      if (*self_corrected) next[l] = 1;
      if (l < kept.size() && kept[l].key == original[i].key) next[l + 1] = 1;
    }
    reach.swap(next);
  }
  return reach[kept.size()] != 0;
}

}  // namespace corvane::post_processing::numeric_facts
