// Finding, in a field's text after the user's edit, the region that stands where the inserted
// text went: it lies between the up to 32 units that preceded the selection at capture and the
// up to 32 units that followed it, searched for near their old places. The answer is bounded by
// the inserted text's length plus 64 units, so that an edit elsewhere in a long text is never
// taken for a correction. Where nothing followed the selection, the region is as long as the
// inserted text, and on to the end of the word that length would cut: a fix that lengthens the
// last word is taken whole, while what the user types after a space is not part of it.
// Positions are UTF-16 units.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/desktop.hpp"

namespace corvane::native {

inline constexpr std::int64_t kRegionContextUnits = 32;
inline constexpr std::int64_t kRegionSlackUnits = 64;

struct CapturedRegion {
  platform::Text16 before_value;  // the field's value at capture
  std::int64_t location = 0;      // the selection at capture
  std::int64_t length = 0;
  platform::Text16 prefix;  // up to 32 units before the selection
  platform::Text16 suffix;  // up to 32 units after it
};

// The region of a field whose value was `before_value` with `selection`; nothing when the
// selection does not lie inside the value.
std::optional<CapturedRegion> capture_region(const platform::Text16& before_value,
                                             platform::TextRange selection);

// The edited text that now stands in the region, and where it starts in the current value.
struct EditedRegion {
  std::int64_t start = 0;
  platform::Text16 text;
};

// The region in the field's current value; nothing when the context cannot be found or the
// region is implausibly long.
std::optional<EditedRegion> find_edited_region(const CapturedRegion& region,
                                               const platform::Text16& current_value,
                                               const platform::Text16& inserted);

// True when `caret` is an empty selection right after a letter or digit inside `edited` (its
// start excluded): the word it stands in may still be being typed.
bool caret_in_word_of(const platform::Text16& value, const EditedRegion& edited,
                      platform::TextRange caret);

}  // namespace corvane::native
