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
// definitions. The steps themselves are base/record_description.hpp's. Plain functions on plain
// values, safe from any thread.
#pragma once

#include <variant>

#include "base/record_description.hpp"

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
