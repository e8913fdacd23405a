/*
 * Runs the handler program once per call and blocks until it exits, so the answer reflects how the
 * handler ended, not just that it started.
 */
#include "platform/linux/program_opener.hpp"

#include <sys/wait.h>

#include <string>

#include "base/child_process.hpp"

namespace corvane::platform {

expected<bool, std::error_code> ProgramOpener::open(std::string_view address) {
  // A NUL would silently cut the argument short.
  if (address.find('\0') != std::string_view::npos) {
    return unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  auto pid = process::spawn_program(program_, {std::string(address)}, {});
  if (!pid) return unexpected(pid.error());
  auto status = process::wait_for_exit(*pid);
  if (!status) return unexpected(status.error());
  // Exit code 0 gives true; another code or death by a signal gives false, not an error.
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace corvane::platform
