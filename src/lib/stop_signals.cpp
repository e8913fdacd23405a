#include "lib/stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/threads.hpp"

namespace corvane::lib {
namespace {

std::atomic<int> g_signal_pipe{-1};

void on_stop_signal(int) {
  int saved = errno;
  int fd = g_signal_pipe.load();
  if (fd >= 0) {
    char byte = 's';
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(platform::AppLoop& loop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // A burst of signals never blocks the handler: bytes beyond the pipe's room are dropped, and one
  // is enough.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  read_fd_ = fds[0];
  g_signal_pipe.store(fds[1]);
  thread_ = threads::start_named_thread("corvane-signals", [this, &loop] {
    char byte;
    while (true) {
      ssize_t n = ::read(read_fd_, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the write end closed: this object is going away
      loop.request_exit(0);
    }
  });
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previous_int_);
  ::sigaction(SIGTERM, &action, &previous_term_);
}

StopSignals::~StopSignals() {
  if (read_fd_ < 0) return;
  ::sigaction(SIGINT, &previous_int_, nullptr);
  ::sigaction(SIGTERM, &previous_term_, nullptr);
  ::close(g_signal_pipe.exchange(-1));
  thread_.join();
  ::close(read_fd_);
}

}  // namespace corvane::lib
