// The desktop application's entry point: the standard runtime start, then the application run.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/threads.hpp"
#include "lib/app_run.hpp"

namespace {

// Each of the standard descriptors that is closed at launch is opened on /dev/null, so that no
// file the application opens later takes its place.
void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  open_missing_standard_descriptors();
  // Writing to a pipe whose reader has gone answers an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  corvane::threads::set_current_thread_name("main");
  int status = corvane::lib::run_app(std::vector<std::string>(argv, argv + argc));
  return status;
}
