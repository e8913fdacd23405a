// Finding, in a field's text after the user's edit, the region that stands where the inserted
// text went: it lies between the up to 32 units that preceded the selection at capture and the
// up to 32 units that followed it, searched for near their old places. The answer is bounded by
// the inserted text's length plus 64 units, so that an edit elsewhere in a long text is never
// taken for a correction. Positions are UTF-16 units.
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

// The edited text that now stands in the region, given the field's current value; nothing when
// the context cannot be found or the region is implausibly long.
std::optional<platform::Text16> bounded_edited_text(const CapturedRegion& region,
                                                    const platform::Text16& current_value,
                                                    const platform::Text16& inserted);

}  // namespace corvane::native
