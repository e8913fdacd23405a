// Starting and reaping child programs the same safe way everywhere.
//
// A child is started directly (no shell, no search path) with the given arguments and the
// parent's environment and current directory. It gets its three standard streams as asked
// (inherited, the null device, or a descriptor of the parent's) and no other descriptor of the
// parent's: everything from 3 up is closed in the child, whether or not it was opened
// close-on-exec. SIGPIPE is back at its default action and the signal mask is empty, so a child
// whose reader went away ends as programs expect, although the application ignores SIGPIPE.
//
// The parent's descriptors 0 to 2 must be open (the application's start reopens closed ones on
// the null device), so that a redirected descriptor is never one of the child's own targets.
// All functions are safe to call from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/expected.hpp"

namespace corvane::process {

// What one standard stream of the child is connected to.
struct Stream {
  enum class Kind { inherit, null_device, descriptor };
  Kind kind = Kind::inherit;
  int fd = -1;  // for `descriptor`: the parent's descriptor, left open in the parent

  static Stream inherit() { return {}; }
  static Stream null_device() { return {Kind::null_device, -1}; }
  static Stream descriptor(int fd) { return {Kind::descriptor, fd}; }
};

struct StandardStreams {
  Stream in;
  Stream out;
  Stream err;
};

// Starts `program` with `arguments` (argv[0] is the program path). Answers the child's process
// id; the caller must reap it (wait_for_exit or try_reap). An argument holding a NUL is refused
// with invalid_argument before anything starts.
expected<pid_t, std::error_code> spawn_program(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const StandardStreams& streams);

// Waits for the child to end, repeating the wait when a signal interrupts it. Answers its wait
// status; an error when it cannot be waited for (ECHILD: not a child, or already reaped).
expected<int, std::error_code> wait_for_exit(pid_t pid);

// Reaps the child when it has already ended, without waiting: its wait status, or nothing while
// it still runs. An error as for wait_for_exit.
expected<std::optional<int>, std::error_code> try_reap(pid_t pid);

}  // namespace corvane::process
