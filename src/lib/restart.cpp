#include "lib/restart.hpp"

namespace corvane::lib {

void restart_app(platform::Shell& shell) {
  shell.restart_after_exit();
  if (!shell.request_exit(kRestartExitCode)) shell.restart_now();
}

}  // namespace corvane::lib
