// Opening an address (a settings pane, a web page) with the desktop's handler program.
//
// open() starts the handler with the address as its only argument and the application's own
// standard streams, and waits for it to exit. The handler's exit status is not examined: the
// only failure is that the program could not be started or waited for. Safe to call from any
// thread; the call blocks its thread until the handler exits. Objects are not copyable.
#pragma once

#include <memory>
#include <string_view>
#include <system_error>

#include "base/expected.hpp"

namespace corvane::platform {

class Opener {
 public:
  Opener() = default;
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;
  virtual ~Opener();

  // Success once the handler has exited, whatever its status; the error of starting or waiting
  // for it otherwise. The address is passed as one argument, never through a shell.
  virtual expected<void, std::error_code> open(std::string_view address) = 0;
};

// Forwards every call to another Opener; `target` must outlive the wrapper.
class OpenerWrapper : public Opener {
 public:
  explicit OpenerWrapper(Opener* target) : target_(target) {}
  expected<void, std::error_code> open(std::string_view address) override {
    return target_->open(address);
  }

 private:
  Opener* target_;
};

}  // namespace corvane::platform
