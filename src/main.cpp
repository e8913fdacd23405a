// The desktop application's entry point: the standard runtime start, then the application run.
#include <fcntl.h>
#include <malloc.h>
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
  // Two allocator arenas shared by all threads, set before the first thread starts. Each recording
  // and each notice runs on a new thread, and glibc gives threads arenas of their own, up to
  // eight per core, each keeping what its threads freed: the resident memory grew by megabytes
  // over a hundred dictations while the memory in use stayed flat. No thread here allocates on
  // a path where waiting for a shared arena matters (the audio callback never allocates).
  mallopt(M_ARENA_MAX, 2);
  open_missing_standard_descriptors();
  // Writing to a pipe whose reader has gone answers an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  corvane::threads::set_current_thread_name("main");
  int status = corvane::lib::run_app(std::vector<std::string>(argv, argv + argc));
  return status;
}
