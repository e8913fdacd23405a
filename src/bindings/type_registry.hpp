// The registry of the record types that cross the boundary between the pages and the core: each
// named type once, with the module that declares it, its kind, its wire form and the named types
// its fields or variants refer to.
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

struct TypeDescription {
  std::string_view name;
  std::string_view module;
  TypeKind kind = TypeKind::record;
  std::string wire_form;
  // The named types of its fields, variants or wrapped value, in declaration order.
  std::vector<std::string> references;
  // For a type described from its own table, what the page's bindings are written from: a
  // record's members, or a string enumeration's names. Empty for a hand-described type.
  std::vector<FieldDescription> fields;
  std::vector<std::string_view> names;
};

// A record described from its field table; its references are its members' named types.
TypeDescription record_description(std::string_view name, std::string_view module,
                                   std::vector<FieldDescription> fields);
// A string enumeration (an error vocabulary among them) described from its names.
TypeDescription names_description(std::string_view name, std::string_view module,
                                  std::span<const std::string_view> names);

// Every hand-described type, in no particular order.
std::span<const TypeDescription> boundary_types();

struct TypeRegistry {
  // The types reached from the commands, then those reached only from the events.
  std::vector<const TypeDescription*> types;
  // How many of them the commands reached.
  std::size_t from_commands = 0;
};

// `described` are the types described from their own tables (the application's, in
// lib/boundary_types.hpp); a name among them is taken from there, any other from the hand table.
TypeRegistry build_type_registry(std::span<const CommandRow> commands,
                                 std::span<const TypeDescription> described);

// The record type a type text names, if any: "list of X", "X or null" and "X" all name X;
// primitives and "null" name nothing.
std::string_view named_type(std::string_view type);

}  // namespace corvane::bindings
