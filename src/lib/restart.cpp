#include "lib/restart.hpp"

namespace corvane::lib {

void restart_app(platform::Shell& shell) {
  if (shell.is_main_thread()) {
    shell.restart_now();
    return;
  }
  shell.restart_after_exit();
  if (shell.request_exit(kRestartExitCode)) {
    shell.wait_for_process_end();
    return;
  }
  shell.restart_now();
}

}  // namespace corvane::lib
