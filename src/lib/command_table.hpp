// The commands that the pages can call, bound to their bodies, and the handler that routes a call
// to one of them. The table is the application's: it names the modules whose bodies it binds,
// with the binding machinery of bindings/ (which names none of them).
//
// The rows are listed in command_table.cpp; that list is the one place where a command is added
// once its body exists. Each row describes itself from its body's types (its parameters, result
// and error vocabulary), and the pages' typed bindings are generated from those descriptions
// (frontend/src/bindings/generated.ts), so a row is the whole of a command's boundary. A name
// without a row answers as an unknown name does: the handler does not take the call and the shell
// rejects it as not found.
#pragma once

#include <span>

#include "app_context/app_handle.hpp"
#include "bindings/command_binding.hpp"
#include "bindings/invocation.hpp"

namespace corvane::bindings {

// The bound rows, in the order the pages list them.
std::span<const CommandRow> command_rows();

// The row whose name equals `command` byte for byte (no case folding, trimming or prefixes).
const CommandRow* find_command(std::string_view command);

// Takes one call. True when the name is a bound command: the call is then answered exactly once,
// now (synchronous commands, before returning) or later from the runtime (asynchronous ones).
// False for any other name, after releasing the invocation unanswered.
bool invoke_handler(app_context::AppHandle& app, Invocation invocation);

// The shell's whole handling of one call: invoke_handler, and the not-found rejection when the
// handler did not take it.
void handle_call(app_context::AppHandle& app, Invocation invocation);

// The handler to give the shell (WebWindows::set_command_handler): each call becomes an Invocation
// whose window label is the shell's. `app` must outlive the shell's use of it.
platform::CommandHandler command_handler(app_context::AppHandle& app);

}  // namespace corvane::bindings
