#include "lib/restart.hpp"

namespace corvane::lib {

void restart_app(platform::AppLoop& loop) {
  loop.restart_after_exit();
  if (!loop.request_exit(kRestartExitCode)) loop.restart_now();
}

}  // namespace corvane::lib
