// The description of every command of the boundary, bound or not: its name, its JSON parameters
// (declared snake_case name and type; the page sends the camelCase form), its result, its error
// vocabulary and whether it runs asynchronously, in registry order (the bindings' 51 commands,
// then the note-taker's 19).
//
// Nothing reads it while the application runs: it describes the boundary for the front end's
// typed bindings and for the record type registry, and it is what the bound rows of the command
// table are checked against. Services, the calling window and the application handle are not
// parameters here.
//
// Type texts: "text", "optional text", "boolean", "unsigned 32-bit", "unsigned 64-bit",
// "signed 64-bit", a record type's name, "list of " a name, a name followed by " or null",
// "null" (no result value) and "none" (the call is never answered).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bindings {

struct CommandParameter {
  std::string_view name;  // snake_case, as the body declares it
  std::string_view type;
};

struct CommandDescription {
  std::string_view name;
  std::vector<CommandParameter> parameters;
  std::string_view result;
  std::string_view errors;  // the error vocabulary's type name; empty: a plain command
  bool async = false;
};

// The 70 commands in registry order.
std::span<const CommandDescription> command_type_registry();

// The camelCase key of a snake_case parameter name (request_id -> requestId).
std::string argument_key(std::string_view parameter_name);

// The record type a type text names, if any: "list of X", "X or null" and "X" all name X;
// primitives, "null" and "none" name nothing.
std::string_view named_type(std::string_view type);

}  // namespace corvane::bindings
