#include "correction_observer/edited_region.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace corvane::native {

using platform::Text16;

namespace {

using Size = std::int64_t;

Size size_of(const Text16& text) { return static_cast<Size>(text.size()); }

// The position of `needle` inside the window of `haystack` that starts 32 units before
// `anchor` and runs for the needle's length plus the slack; nothing when it is not there.
std::optional<Size> find_near(const Text16& haystack, const Text16& needle, Size anchor) {
  Size start = std::min(std::max<Size>(0, anchor - kRegionContextUnits), size_of(haystack));
  Size length = std::min(size_of(haystack) - start, size_of(needle) + kRegionSlackUnits);
  auto window = std::u16string_view(haystack).substr(static_cast<std::size_t>(start),
                                                     static_cast<std::size_t>(length));
  auto found = window.find(needle);
  if (found == std::u16string_view::npos) return std::nullopt;
  return start + static_cast<Size>(found);
}

// True when the code point that ends at `position` is a letter or digit.
bool letter_or_digit_before(const Text16& text, Size position) {
  if (position <= 0 || position > size_of(text)) return false;
  UChar32 c;
  auto at = static_cast<int32_t>(position);
  U16_PREV(text.data(), 0, at, c);
  return u_isalnum(c) != 0;
}

// `position`, moved past the letters and digits that follow it when it cuts a word.
Size to_word_end(const Text16& text, Size position) {
  if (!letter_or_digit_before(text, position)) return position;
  const auto length = static_cast<int32_t>(text.size());
  auto at = static_cast<int32_t>(position);
  while (at < length) {
    UChar32 c;
    int32_t next = at;
    U16_NEXT(text.data(), next, length, c);
    if (!u_isalnum(c)) break;
    at = next;
  }
  return at;
}

}  // namespace

std::optional<CapturedRegion> capture_region(const Text16& before_value,
                                             platform::TextRange selection) {
  Size total = size_of(before_value);
  if (selection.location < 0 || selection.length < 0 || selection.location > total ||
      selection.location + selection.length > total) {
    return std::nullopt;
  }
  CapturedRegion region;
  region.before_value = before_value;
  region.location = selection.location;
  region.length = selection.length;
  Size prefix_start = std::max<Size>(0, selection.location - kRegionContextUnits);
  region.prefix = before_value.substr(static_cast<std::size_t>(prefix_start),
                                      static_cast<std::size_t>(selection.location - prefix_start));
  Size suffix_start = selection.location + selection.length;
  region.suffix = before_value.substr(
      static_cast<std::size_t>(suffix_start),
      static_cast<std::size_t>(std::min(kRegionContextUnits, total - suffix_start)));
  return region;
}

std::optional<EditedRegion> find_edited_region(const CapturedRegion& region, const Text16& value,
                                               const Text16& inserted) {
  const Size value_size = size_of(value);
  const Size limit = size_of(inserted) + kRegionSlackUnits;
  // The selection covered the whole field (an empty field included): the whole field is the
  // region.
  if (size_of(region.before_value) == region.length) {
    if (value_size <= limit) return EditedRegion{0, value};
    return std::nullopt;
  }
  Size start = region.location;
  if (start > value_size + kRegionContextUnits) return std::nullopt;
  if (!region.prefix.empty()) {
    auto found = find_near(value, region.prefix, region.location);
    if (!found) return std::nullopt;
    start = *found + size_of(region.prefix);
  }
  Size end = std::min(value_size, start + size_of(inserted));
  if (region.suffix.empty()) {
    end = to_word_end(value, end);
  } else {
    auto found = find_near(value, region.suffix, end);
    if (!found || *found < start) return std::nullopt;
    end = *found;
  }
  if (end < start || end - start > limit) return std::nullopt;
  return EditedRegion{
      start, value.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))};
}

bool caret_in_word_of(const Text16& value, const EditedRegion& edited, platform::TextRange caret) {
  if (caret.length != 0) return false;
  return caret.location > edited.start && caret.location <= edited.start + size_of(edited.text) &&
         letter_or_digit_before(value, caret.location);
}

}  // namespace corvane::native
