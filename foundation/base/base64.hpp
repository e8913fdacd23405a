// Standard base64 (RFC 4648 alphabet, padded), as the speech worker's request lines carry audio.
//
// Encoding always pads. Decoding accepts only padded text: a length that is a multiple of four,
// characters of the standard alphabet and at most two "=" at the very end; line breaks, spaces
// and the URL-safe alphabet are refused. Decoding may run in place, so a request of tens of
// megabytes needs no second buffer. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::base64 {

// The padded base64 text of `bytes`.
std::string encode(std::string_view bytes);
// Appends that text to `out` (a request line is built without a separate copy of its audio).
void append_encoded(std::string& out, std::string_view bytes);

// The number of bytes that `text` decodes to, or nothing when it is not padded standard base64.
// The bytes are written from `out` on; `out` may point into `text` itself or anywhere before it
// in the same buffer, since each output byte is written after the input bytes it came from were
// read. On failure `out` may hold partial output.
std::optional<std::size_t> decode(std::string_view text, char* out);

}  // namespace corvane::base64
