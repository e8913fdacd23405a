// The pieces of a record's field table: one line per member, from which the record's JSON
// writer, its strict reader, its partial-change (patch) type and its description at the command
// boundary are all made, so that adding a member is one member and one line.
//
// A table is an X-macro beside the struct, `#define NAME_FIELDS(FIELD)` with one
// `FIELD(key, member, codec, stored)` a member, in the record's declaration order (which is the
// order of its JSON members):
//   key     the member's JSON key
//   member  the C++ member
//   codec   the reader of its JSON form (`Read<T>(const json::Value&)`), or `unread` in a
//           record whose reader (if it has one) is not made from the table; the writer is its
//           type's `write_value`
//   stored  whether a stored record written by an older version may lack it: `required` (such a
//           text does not read) or `may_lack(V)` (it reads as V); `required` where unread
// An enumeration with data (a tagged union) has a variant table, `#define NAME_VARIANTS(VARIANT)`
// with one `VARIANT(tag, Type, FIELDS)` a variant in order: the tag's value, the C++ type whose
// members the variant writes, and that type's field table (CORVANE_NO_FIELDS for none).
// Each user expands the table with a FIELD of its own (see settings/app_settings.cpp). The
// steps below take the object as a template so that only their callers need nlohmann's
// definitions. Plain functions on plain values, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/json_decode.hpp"

// One table line as the reading of a command argument's member into `record`
// (read_argument_member), for a reader with the argument's object `value` and its `std::string
// error` in scope: `bool ok = true NAME_FIELDS(CORVANE_READ_ARGUMENT_FIELD);`.
#define CORVANE_READ_ARGUMENT_FIELD(key, member, codec, stored) \
  &&records::read_argument_member(value, key, codec, records::stored, record.member, error)

// One table line as a write of the member, for a record's `write_value(json::Writer& w, const
// R& record)`: `CORVANE_..._FIELDS(CORVANE_WRITE_FIELD)` inside its begin_object/end_object.
#define CORVANE_WRITE_FIELD(key, member, codec, stored) w.field(key, record.member);

// The field table of a variant that carries nothing but its tag.
#define CORVANE_NO_FIELDS(FIELD)

// One variant table line as the write of a std::variant's alternative, for a
// `write_value(json::Writer& w, const V& value)` with the tag's key `tag_key` in scope: the tag,
// then the alternative's members.
#define CORVANE_WRITE_VARIANT(tag, Type, FIELDS)             \
  if (const auto* alternative = std::get_if<Type>(&value)) { \
    [[maybe_unused]] const Type& record = *alternative;      \
    w.field(tag_key, tag);                                   \
    FIELDS(CORVANE_WRITE_FIELD)                              \
  }

// One variant table line as the members of a record tagged by one of its own members, for a
// writer with `record` and its tag's value `tag_name` in scope (the tag itself written before).
#define CORVANE_WRITE_TAGGED_FIELDS(tag, Type, FIELDS) \
  if (tag_name == tag) {                               \
    FIELDS(CORVANE_WRITE_FIELD)                        \
  }

// One variant table line as its tag, for the table's tags in order:
// `{NAME_VARIANTS(CORVANE_VARIANT_TAG)}`.
#define CORVANE_VARIANT_TAG(tag, Type, FIELDS) tag,

namespace corvane::records {

// A member every stored record has.
struct Required {};
inline constexpr Required required{};

// A member that older stored records may lack, and the value it then reads as.
template <class T>
struct MayLack {
  T value;
};
template <class T>
MayLack<T> may_lack(T value) {
  return {std::move(value)};
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The codec of a member that may be null: null reads as none, any other value by `read`.
template <auto read>
struct Nullable {
  template <class Value>
  auto operator()(const Value& v) const -> json::Read<
      std::optional<typename std::invoke_result_t<decltype(read), const Value&>::value_type>> {
    using T = typename std::invoke_result_t<decltype(read), const Value&>::value_type;
    if (v.is_null()) return std::optional<T>();
    auto value = read(v);
    if (!value) return unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }
};
template <auto read>
inline constexpr Nullable<read> nullable{};

namespace detail {

template <class Object, class T, class Codec, class Stored>
bool read_member(const Object& object, std::string_view key, Codec&& read, const Stored& stored,
                 T& target, std::string& error, bool named) {
  auto it = object.find(key);
  if (it == object.end()) {
    if constexpr (std::is_same_v<Stored, Required>) {
      error = json::missing_field(key);
      return false;
    } else {
      target = stored.value;
      return true;
    }
  }
  auto value = read(*it);
  if (!value) {
    error = named ? std::string(key) + ": " + value.error() : value.error();
    return false;
  }
  target = std::move(*value);
  return true;
}

}  // namespace detail

// The strict reader's step for one member: reads member `key` of `object` into `target` with
// `read`. An absent member is an error when it is required and takes the absent value otherwise;
// a member that does not read is an error that names it ("key: message").
template <class Object, class T, class Codec, class Stored>
bool read_member(const Object& object, std::string_view key, Codec&& read, const Stored& stored,
                 T& target, std::string& error) {
  return detail::read_member(object, key, read, stored, target, error, true);
}

// The same step for a member of a command's record argument, whose error is the codec's message
// alone, as the boundary's decoder reports it ("invalid type: integer `5`, expected a string").
template <class Object, class T, class Codec, class Stored>
bool read_argument_member(const Object& object, std::string_view key, Codec&& read,
                          const Stored& stored, T& target, std::string& error) {
  return detail::read_member(object, key, read, stored, target, error, false);
}

// The patch reader's step for one member: an absent member leaves the change absent, and so does
// null unless null is a value of the member (an optional member: null then clears it); any other
// value must read, and the error is the codec's message alone.
template <class Object, class T, class Codec>
bool read_change(const Object& object, std::string_view key, Codec&& read, std::optional<T>& change,
                 std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (it->is_null() && !IsOptional<T>::value) return true;
  auto value = read(*it);
  if (!value) {
    error = value.error();
    return false;
  }
  change = std::move(*value);
  return true;
}

}  // namespace corvane::records
