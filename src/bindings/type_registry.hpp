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

struct TypeDescription {
  std::string_view name;
  std::string_view module;
  TypeKind kind = TypeKind::record;
  std::string_view wire_form;
  // The named types of its fields, variants or wrapped value, in declaration order.
  std::vector<std::string_view> references;
};

// Every described type, in no particular order.
std::span<const TypeDescription> boundary_types();

struct TypeRegistry {
  // The types reached from the commands, then those reached only from the events.
  std::vector<const TypeDescription*> types;
  // How many of them the commands reached.
  std::size_t from_commands = 0;
};

TypeRegistry build_type_registry(std::span<const CommandRow> commands);

// The record type a type text names, if any: "list of X", "X or null" and "X" all name X;
// primitives and "null" name nothing.
std::string_view named_type(std::string_view type);

}  // namespace corvane::bindings
