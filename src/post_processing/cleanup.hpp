// Transcript cleanup: the two textual repairs made to every transcript before the on-device
// correction. `strip_leading_filler` removes hesitation words that open a dictation ("Um, ...")
// for the dictation's language; `collapse_repeated_list_item` removes a list item the speaker
// repeated at the end of an enumeration ("eggs, milk, and eggs"). Both are deterministic, pure
// and cannot fail; all texts are UTF-8.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::post_processing::cleanup {

// The filler words of a two-letter language code, lowercase NFC, in the order they are tried;
// empty for a language without fillers or without an entry.
std::span<const std::string_view> filler_words(std::string_view language);

// Removes leading filler words, each followed directly by ",", "，" or "、" and more text, and
// uppercases the first grapheme cluster of what follows: "uh, um, so" -> "So". `language` is the
// lowercased part of the locale before its first "-" or "_"; anything but a two-byte code with
// fillers leaves the text unchanged.
std::string strip_leading_filler(std::string_view text, std::string_view language);

// Drops the item after the last ", and " or ", or " when it repeats an earlier item of the list,
// and rebuilds the list with the connector word and the tail's punctuation:
// "We need eggs, milk, and eggs." -> "We need eggs and milk.". Anything else stays unchanged.
std::string collapse_repeated_list_item(std::string_view text);

// The comparison key of a list item: its white-space-separated pieces stripped of leading and
// trailing characters that are not letters or digits, lowercased, empty pieces dropped, joined
// with single spaces ("Milk!" -> "milk", "new-york" -> "new-york").
std::string normalize_list_item(std::string_view text);

// Splits a text at "," into items trimmed of white space, skipping empty items.
struct ListItemSplit {
  std::string_view rest;  // the text not yet split
};

// The next item of the split, or nothing when the text is used up.
std::optional<std::string_view> next_list_item(ListItemSplit& split);

}  // namespace corvane::post_processing::cleanup
