/*
 * Default answers to an element's code point queries, each computed from the whole UTF-16 value.
 * An error from an underlying read is passed on unchanged; a range outside the text gives failure.
 */
#include "platform/desktop.hpp"

#include "platform/utf16.hpp"

namespace corvane::platform {

AccessResult<TextRange> AccessibleElement::selected_text_range_in(std::u16string_view) {
  return selected_text_range();
}

AccessResult<std::int64_t> AccessibleElement::code_point_count() {
  auto text = value();
  if (!text) return unexpected(text.error());
  return code_points_in(*text, static_cast<std::int64_t>(text->size()));
}

AccessResult<Text16> AccessibleElement::string_for_code_points(CodePointRange range) {
  auto text = value();
  if (!text) return unexpected(text.error());
  const std::int64_t count = code_points_in(*text, static_cast<std::int64_t>(text->size()));
  // Subtracting instead of adding location and length avoids overflow: with count 5 and location
  // 3, length may be at most 2.
  if (range.location < 0 || range.length < 0 || range.location > count ||
      range.length > count - range.location) {
    return unexpected(AccessStatus::failure);
  }
  // Both ends are converted, since a code point may take two units: in "a", an emoji, "b", range
  // {1, 1} becomes units 1 to 3.
  auto start = units_of_code_points(*text, range.location);
  auto end = units_of_code_points(*text, range.location + range.length);
  return text->substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

AccessResult<CodePointRange> AccessibleElement::selected_code_points() {
  auto range = selected_text_range();
  if (!range) return unexpected(range.error());
  // Read separately from the selection, so the text may have changed in between; the check below
  // rejects a range that no longer fits.
  auto text = value();
  if (!text) return unexpected(text.error());
  const auto size = static_cast<std::int64_t>(text->size());
  if (range->location < 0 || range->length < 0 || range->location > size ||
      range->length > size - range->location) {
    return unexpected(AccessStatus::failure);
  }
  const std::int64_t start = code_points_in(*text, range->location);
  return CodePointRange{start, code_points_in(*text, range->location + range->length) - start};
}

}  // namespace corvane::platform
