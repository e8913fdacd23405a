// SIGINT and SIGTERM as a quit: while a StopSignals lives, either signal asks the shell for the
// exit with code 0, which goes through the close handshake as the tray's Quit does. The handler
// only writes one byte to a pipe; a thread of its own, "corvane-signals", makes the request.
//
// At most one may live at a time. Create and destroy it on one thread; destroying it puts the
// previous handlers back and ends the thread. Not copyable.
#pragma once

#include <signal.h>

#include <thread>

#include "platform/app_loop.hpp"

namespace corvane::lib {

class StopSignals {
 public:
  // `shell` must outlive this object.
  explicit StopSignals(platform::AppLoop& loop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  int read_fd_ = -1;
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
  std::jthread thread_;
};

}  // namespace corvane::lib
