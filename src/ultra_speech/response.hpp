// The application's view of one reply line of the speech worker.
//
// Only the six members the engine checks are read; every other member ("error", "peakRssBytes"
// and anything unknown) is skipped whatever its value. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::ultra_speech {

struct Response {
  std::uint64_t id = 0;
  bool ok = false;
  std::optional<std::string> text;
  std::optional<std::string> language;
  // Any JSON number; the worker writes whole milliseconds.
  std::optional<double> elapsed_ms;
  std::optional<std::string> model_revision;
  bool operator==(const Response&) const = default;
};

// What the link thread hands the engine for each reply: the parsed reply, or inference_failed
// when the pipes or the reply's form failed.
using ReplyMessage = expected<Response, ErrorCode>;

// Parses one reply line (without its line feed). "id" (a non-negative integer) and "ok" (a
// boolean) are required; "text", "language" and "modelRevision" are strings, "elapsedMs" a
// number, each absent or null for none. A repeated member, a member of the wrong type, text
// after the object (white space aside) or invalid JSON gives inference_failed.
ReplyMessage parse_response(std::string_view line);

}  // namespace corvane::ultra_speech
