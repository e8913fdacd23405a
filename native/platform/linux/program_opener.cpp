#include "platform/linux/program_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <string>

extern char** environ;

namespace corvane::platform {

expected<void, std::error_code> ProgramOpener::open(std::string_view address) {
  // A NUL would silently cut the argument short.
  if (address.find('\0') != std::string_view::npos) {
    return unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  std::string program = program_.native();
  std::string argument(address);
  char* argv[] = {program.data(), argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The application ignores SIGPIPE, and an ignored signal stays ignored across exec.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return unexpected(std::error_code(rc, std::generic_category()));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return unexpected(std::error_code(errno, std::generic_category()));
  }
  return {};
}

}  // namespace corvane::platform
