// The registry of the record types that cross the boundary between the pages and the core: each
// named type once, with its kind, its shape (members, names,
// variants or wrapped type) and the named types its shape refers to.
//
// It is built from the command rows (every parameter, result and error vocabulary, in the
// table's order) and then from the event list (every payload type), each type described the
// first time it is met and the types it refers to right after it. Nothing reads it at run time:
// it describes the boundary for the front end's typed bindings. The JSON form of each type is
// what binds (the one writer, base/json_writer.hpp).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/command_binding.hpp"

namespace corvane::bindings {

enum class TypeKind {
  record,
  string_enumeration,
  tagged_enumeration,
  adjacently_tagged_enumeration,
  newtype,
  unit,
};

std::string_view type_kind_name(TypeKind kind);

// One member of a record described from its field table: its JSON key, its type text, and
// whether the page may leave it out.
struct FieldDescription {
  std::string_view key;
  std::string type;
  bool optional = false;
};

// One variant of a tagged enumeration: the tag's value, the members written after the tag, and
// the named record whose members they are when the variant wraps one.
struct VariantDescription {
  std::string_view name;
  std::vector<FieldDescription> fields;
  std::string_view record;
};

// Each type is described from its own table beside its C++ type (lib/boundary_types.cpp); the
// members that its kind does not use stay empty.
struct TypeDescription {
  std::string_view name;
  TypeKind kind = TypeKind::record;
  // The named types of its fields, variants or wrapped value, in declaration order.
  std::vector<std::string> references;
  // A record's members.
  std::vector<FieldDescription> fields;
  // A string enumeration's names.
  std::vector<std::string_view> names;
  // A tagged enumeration's tag key and its variants in order.
  std::string_view tag;
  std::vector<VariantDescription> variants;
  // A newtype's wrapped type text.
  std::string wrapped;
};

// A record described from its field table; its references are its members' named types.
TypeDescription record_description(std::string_view name, std::vector<FieldDescription> fields);
// A string enumeration (an error vocabulary among them) described from its names.
TypeDescription names_description(std::string_view name, std::span<const std::string_view> names);
// An enumeration with data: an object whose member `tag` names the variant, followed by that
// variant's members. `kind` is tagged_enumeration or adjacently_tagged_enumeration.
TypeDescription tagged_description(std::string_view name, std::string_view tag,
                                   std::vector<VariantDescription> variants,
                                   TypeKind kind = TypeKind::tagged_enumeration);
// A type written as the one value it wraps (type text `wrapped`).
TypeDescription newtype_description(std::string_view name, std::string wrapped);
// A type that carries nothing and is written as null.
TypeDescription unit_description(std::string_view name);

struct TypeRegistry {
  // The types reached from the commands, then those reached only from the events.
  std::vector<const TypeDescription*> types;
  // How many of them the commands reached.
  std::size_t from_commands = 0;
};

// `described` are the boundary's types (the application's, lib/boundary_types.hpp's
// described_types()); a name the rows or events use that is not among them stops the program.
TypeRegistry build_type_registry(std::span<const CommandRow> commands,
                                 std::span<const TypeDescription> described);

// The record type a type text names, if any: "list of X", "X or null" and "X" all name X;
// primitives and "null" name nothing.
std::string_view named_type(std::string_view type);

}  // namespace corvane::bindings
