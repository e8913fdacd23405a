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
#include "bindings/type_description.hpp"

namespace corvane::bindings {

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
