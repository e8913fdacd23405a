// Strict JSON reading over nlohmann::json.
//
// Stored values and wire inputs are read strictly: a member named twice in one object is an
// error (nlohmann's own parser keeps the last one silently), trailing text after the value is an
// error, and numbers keep their exact lexical kind (1 is an integer, 1.0 a float), so callers can
// insist on exact types. Safe to call from any thread. Only the library's declarations come with
// this header: a file that looks into a Value includes <nlohmann/json.hpp> itself.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace corvane::json {

using Value = nlohmann::json;

// Parses one JSON text. The error is a short English description with the byte position.
expected<Value, std::string> parse_strict(std::string_view text);

// Exact-type accessors for members of an object: absent members and members of another type
// answer nothing. Integers must be written as integers (no fraction, no exponent).
std::optional<std::string> get_string(const Value& object, std::string_view key);
std::optional<bool> get_bool(const Value& object, std::string_view key);
std::optional<std::int64_t> get_int64(const Value& object, std::string_view key);
std::optional<std::uint64_t> get_uint64(const Value& object, std::string_view key);

}  // namespace corvane::json
