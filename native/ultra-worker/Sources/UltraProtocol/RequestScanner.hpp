// One pass over a request line of the worker's protocol.
//
// `scan_request` checks that a line is exactly one JSON text (RFC 8259: UTF-8, surrogate pairs in
// escapes, nesting at most kMaximumJsonDepth deep) and notes, for the members of a top-level
// object, where each value lies in the line and what kind it is. It copies no value: the samples
// string of a maximal request (76.8 MB) is read once here, and once more only when it is decoded
// in place. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::worker {

// Deeper nesting is refused as invalid JSON, which keeps the scan free of allocation.
inline constexpr std::size_t kMaximumJsonDepth = 1024;

enum class JsonKind { absent, null, boolean, number, string, array, object };

struct ScannedValue {
  JsonKind kind = JsonKind::absent;
  // Byte offsets in the line: a string's raw text between its quotes, or a number's text.
  std::size_t begin = 0;
  std::size_t end = 0;
  bool escaped = false;         // a string whose raw text holds escapes
  std::size_t value_bytes = 0;  // a string's value length in UTF-8 bytes, escapes resolved
  bool integer = false;         // a number written without fraction or exponent
};

struct ScannedRequest {
  bool valid = false;   // the line is one JSON text
  bool object = false;  // and that text is an object
  // A member other than "id", "samples" and "locale", or one of those three named twice.
  bool unexpected_members = false;
  bool repeated_id = false;
  ScannedValue id;
  ScannedValue samples;
  ScannedValue locale;
};

ScannedRequest scan_request(std::string_view line);

// The value of a scanned number written as an integer that fits a signed 64-bit integer.
std::optional<std::int64_t> scanned_int64(std::string_view line, const ScannedValue& value);

// Writes the value of a string that scan_request accepted, given its raw text [raw, raw_end), as
// UTF-8 from `out` on, and answers the end of the output. `out` may equal `raw` or lie before it
// in the same buffer: the value is never longer than its raw text.
char* unescape_json_string(const char* raw, const char* raw_end, char* out);

}  // namespace corvane::worker
