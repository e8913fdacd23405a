// Typed reading of single JSON values, with the messages that the command boundary reports.
//
// Command arguments and the records inside them are read by these rules: every value must have
// exactly its type (an integer written 1.0 or 1e3 is a floating point value, not an integer; null
// is not a string), integers must lie in their type's range, and a failure is described in one
// style: "invalid type: string \"x\", expected a boolean", "invalid value: integer `-1`,
// expected u32", "unknown variant `Hold`, expected `hold` or `toggle`", "missing field `id`".
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json_reader.hpp"

namespace corvane::json {

template <class T>
using Read = expected<T, std::string>;

// How a value is named in the messages: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);
std::string invalid_type(const Value& v, std::string_view expected_what);
std::string invalid_value(const Value& v, std::string_view expected_what);
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> names);
std::string missing_field(std::string_view name);

Read<std::string> read_string(const Value& v);
Read<bool> read_bool(const Value& v);
Read<std::uint8_t> read_u8(const Value& v);
Read<std::uint32_t> read_u32(const Value& v);
Read<std::uint64_t> read_u64(const Value& v);
Read<std::int64_t> read_i64(const Value& v);

}  // namespace corvane::json
