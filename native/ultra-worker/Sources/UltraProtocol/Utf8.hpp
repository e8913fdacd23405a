// UTF-8 well-formedness, as JSON text requires it in both directions of the worker's protocol:
// shortest forms only, no surrogate code points, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::worker {

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at `p`, or 0 when the bytes
// from `p` up to `end` do not start one. Requires p < end.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

bool is_valid_utf8(std::string_view text);

}  // namespace corvane::worker
