/*
 * Turns a JSON value into one C++ type, or into a message saying what was found and what was
 * expected. The unsigned readers share read_unsigned and differ only in limit and type name, while
 * describe words the found value for both kinds of failure. No reader converts between JSON types.
 */
#include "base/json_decode.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace corvane::json {
namespace {

// An unsigned integer of at most `max`, named `type_name` in messages.
Read<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view type_name) {
  // The parser stores an integer written without a minus sign as unsigned, so those arrive here:
  // for u8, 255 is read and 256 is an invalid value.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
    return unexpected(invalid_value(v, type_name));
  }
  // An integer stored as signed, such as -1, has the right type but lies outside the range, hence
  // an invalid value and not an invalid type.
  if (v.is_number_integer()) return unexpected(invalid_value(v, type_name));
  return unexpected(invalid_type(v, type_name));
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float:
      // dump keeps a decimal point, so 1e3 is shown as 1000.0 and cannot be taken for an integer.
      return "floating point `" + v.dump() + "`";
    case Value::value_t::string:
      return "string " + v.dump();
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Value& v, std::string_view expected_what) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected_what);
}

std::string invalid_value(const Value& v, std::string_view expected_what) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected_what);
}

std::string unknown_variant(std::string_view got, std::initializer_list<std::string_view> names) {
  return unknown_variant(got, std::span<const std::string_view>(names.begin(), names.size()));
}

std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(got) + "`, expected ";
  // Two names are joined by "or"; any other count, even a single name, gets the "one of" list.
  if (names.size() == 2) {
    out += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    return out;
  }
  out += "one of ";
  bool first = true;
  for (std::string_view n : names) {
    if (!first) out += ", ";
    first = false;
    out += "`" + std::string(n) + "`";
  }
  return out;
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

Read<std::string> read_string(const Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Read<std::uint8_t> read_u8(const Value& v) {
  auto n = read_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!n) return unexpected(n.error());
  return static_cast<std::uint8_t>(*n);
}

Read<std::uint32_t> read_u32(const Value& v) {
  auto n = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return unexpected(n.error());
  return static_cast<std::uint32_t>(*n);
}

Read<std::uint64_t> read_u64(const Value& v) {
  // No unsigned value exceeds this limit. A larger literal such as 18446744073709551616 is parsed
  // as a floating point number and so fails as an invalid type.
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Read<std::int64_t> read_i64(const Value& v) {
  // Unsigned is tested first because is_number_integer is true for it too, and the plain read
  // below would turn 9223372036854775808 into a negative number.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    return unexpected(invalid_value(v, "i64"));
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return unexpected(invalid_type(v, "i64"));
}

}  // namespace corvane::json
