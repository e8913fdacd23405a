// Starting this program afresh in place of the running process, for a restart.
//
// Before the exec every descriptor above standard error is marked close-on-exec, so nothing the
// old process had open (sockets, the display connection, database files, pipes to child
// processes) leaks into the new one. Call it on the thread that should perform the exec; the
// other threads end with the old process image.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::platform {

// Marks every open descriptor from `first` up close-on-exec; false when that could not be done
// for all of them.
bool mark_descriptors_close_on_exec(int first);

// Replaces the process with `program` started with `args` (args[0] first). Answers only when the
// exec failed; errno then tells why.
void exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace corvane::platform
