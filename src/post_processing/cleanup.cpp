/*
 * Cleans text in two ways: it removes hesitation words from the start, and it rewrites a comma
 * list whose last item repeats an earlier one. Filler removal looks up the language's words and
 * peels off one per round until none matches. The list cleanup splits the text at its last
 * connector, compares the items by a normalized key, and returns the text unchanged as soon as a
 * condition fails. Items are views into the caller's text, which must outlive them.
 */
#include "post_processing/cleanup.hpp"

#include <array>
#include <vector>

#include "unicode/case.hpp"
#include "unicode/properties.hpp"
#include "unicode/segments.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::post_processing::cleanup {
namespace {

// Hesitation words by language, lowercase and in NFC, byte for byte. Czech, Italian and Slovak
// share one list; Greek, Lithuanian, Latvian, Maltese and Slovenian have none on purpose.
constexpr std::string_view kAr[] = {"أمم"};
constexpr std::string_view kBg[] = {"ъъ"};
constexpr std::string_view kCsItSk[] = {"ehm"};
constexpr std::string_view kDa[] = {"øh"};
constexpr std::string_view kDe[] = {"äh", "ähm"};
// The order within a list does not matter: "er" cannot cut "erm, yes" short, because a separator
// must follow the word directly.
constexpr std::string_view kEn[] = {"um", "uh", "erm", "er"};
constexpr std::string_view kEs[] = {"eh", "em"};
constexpr std::string_view kEt[] = {"ee"};
constexpr std::string_view kFi[] = {"öö"};
constexpr std::string_view kFr[] = {"euh", "heu"};
constexpr std::string_view kHi[] = {"उम्"};
constexpr std::string_view kHr[] = {"hm"};
constexpr std::string_view kHu[] = {"öö", "őő"};
constexpr std::string_view kJa[] = {"えっと", "ええと"};
constexpr std::string_view kKo[] = {"음"};
constexpr std::string_view kNb[] = {"eh", "øh"};
constexpr std::string_view kNl[] = {"uh"};
constexpr std::string_view kPl[] = {"yyy", "eee"};
constexpr std::string_view kPt[] = {"hum", "ahn"};
constexpr std::string_view kRo[] = {"ăă"};
constexpr std::string_view kRu[] = {"эм", "ээ"};
constexpr std::string_view kSv[] = {"öh"};
constexpr std::string_view kTr[] = {"\u0131\u0131"};  // two dotless i
constexpr std::string_view kUk[] = {"ем", "ее"};      // Cyrillic
constexpr std::string_view kVi[] = {"ừm", "ờ"};
constexpr std::string_view kZh[] = {"嗯", "呃"};

struct FillerEntry {
  std::string_view language;
  std::span<const std::string_view> words;
};

constexpr FillerEntry kFillers[] = {
    {"ar", kAr}, {"bg", kBg}, {"cs", kCsItSk}, {"da", kDa}, {"de", kDe}, {"el", {}},
    {"en", kEn}, {"es", kEs}, {"et", kEt},     {"fi", kFi}, {"fr", kFr}, {"hi", kHi},
    {"hr", kHr}, {"hu", kHu}, {"it", kCsItSk}, {"ja", kJa}, {"ko", kKo}, {"lt", {}},
    {"lv", {}},  {"mt", {}},  {"nb", kNb},     {"nl", kNl}, {"pl", kPl}, {"pt", kPt},
    {"ro", kRo}, {"ru", kRu}, {"sk", kCsItSk}, {"sl", {}},  {"sv", kSv}, {"tr", kTr},
    {"uk", kUk}, {"vi", kVi}, {"zh", kZh},
};

// Tried in this order: ASCII comma, full-width comma, ideographic comma.
constexpr std::string_view kFillerSeparators[] = {",", "\uFF0C", "\u3001"};

// The pattern, with its comma and spaces, finds the connector; the bare word is what the rebuilt
// list gets, since its comma depends on the number of items.
struct Connector {
  std::string_view pattern;
  std::string_view word;
};

// Matched byte for byte: "Tea, coffee, And tea" has no connector.
constexpr Connector kConnectors[] = {{", and ", "and"}, {", or ", "or"}};

// These marks are single ASCII bytes, so a caller can strip them from the end bytewise without
// cutting a UTF-8 character.
bool is_list_punctuation(char c) { return c == '.' || c == '!' || c == '?'; }

// What follows a filler word at the start of `s`: the text after the separator and its white
// space, when a separator follows directly and something is left after it.
std::optional<std::string_view> after_filler(std::string_view s, std::string_view word) {
  // The length is in bytes, so the boundary test comes before the cut. "Um, so" with "um" leaves
  // ", so" and yields "so"; "umbrella, so" leaves "brella, so", which starts with no separator,
  // and yields nothing.
  const std::size_t n = word.size();
  if (s.size() < n || !unicode::is_char_boundary(s, n)) return std::nullopt;
  if (unicode::to_lower(s.substr(0, n)) != unicode::to_lower(word)) return std::nullopt;
  const std::string_view rest = s.substr(n);
  for (const std::string_view separator : kFillerSeparators) {
    if (!rest.starts_with(separator)) continue;
    const std::string_view after = unicode::trim_start(rest.substr(separator.size()));
    // A text that is only a filler, such as "Um,", is kept instead of becoming empty.
    if (after.empty()) return std::nullopt;
    return after;
  }
  return std::nullopt;
}

// Strips leading and trailing scalars that are not letters or digits.
std::string_view strip_non_alphanumeric(std::string_view piece) {
  // Both loops move by whole code points and touch only the ends: "(don't)" becomes "don't", and a
  // piece of pure punctuation becomes empty.
  std::size_t start = 0;
  while (start < piece.size()) {
    const unicode::CodePoint cp = unicode::decode_at(piece, start);
    if (unicode::is_alphanumeric(cp.value)) break;
    start += cp.size;
  }
  std::size_t end = piece.size();
  while (end > start) {
    const unicode::CodePoint cp = unicode::decode_before(piece, end);
    if (unicode::is_alphanumeric(cp.value)) break;
    end -= cp.size;
  }
  return piece.substr(start, end - start);
}

}  // namespace

// The code must match exactly. An unlisted language and one listed without words both give an
// empty span.
std::span<const std::string_view> filler_words(std::string_view language) {
  for (const FillerEntry& entry : kFillers) {
    if (entry.language == language) return entry.words;
  }
  return {};
}

// "Um, uh, so we go" in "en" becomes "Uh, so we go" and then "So we go". The capital set in one
// round does not hide the next filler, because words are compared in lowercase.
std::string strip_leading_filler(std::string_view text, std::string_view language) {
  if (language.size() != 2) return std::string(text);
  const std::span<const std::string_view> words = filler_words(language);
  // `current` is either the caller's text or a view into `owned`; each round builds the next
  // text into `next` before it replaces `owned`.
  std::string owned;
  std::string_view current = text;
  for (;;) {
    const std::string_view s = unicode::trim_start(current);
    std::optional<std::string_view> after;
    for (const std::string_view word : words) {
      after = after_filler(s, word);
      if (after) break;
    }
    // Returns `current` and not the trimmed `s`, so a text without a filler keeps its leading
    // white space.
    if (!after) return std::string(current);
    // Takes the whole first grapheme, so a letter is capitalized together with its combining
    // marks.
    const std::size_t first = unicode::first_grapheme_size(*after);
    std::string next = unicode::to_upper(after->substr(0, first));
    next.append(after->substr(first));
    owned = std::move(next);
    current = owned;
  }
}

std::optional<std::string_view> next_list_item(ListItemSplit& split) {
  while (!split.rest.empty()) {
    const std::size_t comma = split.rest.find(',');
    const std::string_view piece = split.rest.substr(0, comma);
    // The npos case needs its own branch: npos + 1 wraps to 0, which would leave `rest` unchanged
    // and the loop without an end.
    split.rest =
        comma == std::string_view::npos ? std::string_view() : split.rest.substr(comma + 1);
    const std::string_view item = unicode::trim(piece);
    if (!item.empty()) return item;
  }
  return std::nullopt;
}

// Builds the key by which items are compared: "Green  TEA!" gives "green tea". Pieces without a
// letter or digit vanish, so "tea & milk" gives "tea milk".
std::string normalize_list_item(std::string_view text) {
  std::string key;
  unicode::WhiteSpaceSplitter pieces(text);
  while (const auto piece = pieces.next()) {
    const std::string_view core = strip_non_alphanumeric(*piece);
    if (core.empty()) continue;
    if (!key.empty()) key.push_back(' ');
    key.append(unicode::to_lower(core));
  }
  return key;
}

// "Tea, coffee, and tea." splits into the items "Tea" and "coffee", the key "tea" and the
// punctuation "."; the key equals the first item's, so the result is "Tea and coffee."
std::string collapse_repeated_list_item(std::string_view text) {
  const Connector* connector = nullptr;
  std::size_t at = 0;
  for (const Connector& candidate : kConnectors) {
    const std::size_t found = text.rfind(candidate.pattern);
    // The connector furthest to the right wins, whichever word it has.
    if (found != std::string_view::npos && (connector == nullptr || found > at)) {
      connector = &candidate;
      at = found;
    }
  }
  if (connector == nullptr) return std::string(text);

  const std::string_view tail = unicode::trim(text.substr(at + connector->pattern.size()));
  std::size_t core_end = tail.size();
  while (core_end > 0 && is_list_punctuation(tail[core_end - 1])) --core_end;
  const std::string_view punctuation = tail.substr(core_end);
  const std::string key = normalize_list_item(tail.substr(0, core_end));
  // An empty key would equal that of any item made of punctuation alone and report a false repeat.
  if (key.empty()) return std::string(text);

  std::vector<std::string_view> items;
  ListItemSplit split{text.substr(0, at)};
  while (const auto item = next_list_item(split)) items.push_back(*item);
  if (items.size() < 2) return std::string(text);

  bool repeated = false;
  for (std::size_t i = 0; i < items.size() && !repeated; ++i) {
    const std::string normalized = normalize_list_item(items[i]);
    repeated = normalized == key ||
               (i == 0 && normalized.size() > key.size() && normalized.ends_with(key) &&
                normalized[normalized.size() - key.size() - 1] == ' ');
  }
  if (!repeated) return std::string(text);

  std::string out;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append(items[i]);
  }
  // Two items are joined without a comma; more keep one before the connector, so "a, b, c, and a"
  // becomes "a, b, and c".
  out.append(items.size() == 2 ? " " : ", ");
  out.append(connector->word);
  out.push_back(' ');
  // The repeated item is left out, and the last item before the connector takes its place in front
  // of the original end marks.
  out.append(items.back());
  out.append(punctuation);
  return out;
}

}  // namespace corvane::post_processing::cleanup
