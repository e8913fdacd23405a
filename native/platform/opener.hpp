// Opening an address (a settings pane, a web page) with the desktop's handler program.
//
// open() starts the handler with the address as its only argument and the application's own
// standard streams, and waits for it to exit. It reports whether the handler exited with status
// 0 (a handler that finds nothing for the address exits otherwise); a caller that only offers
// the address may ignore that. The error is that the program could not be started or waited
// for. Safe to call from any thread; the call blocks its thread until the handler exits.
// Objects are not copyable.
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

  // Once the handler has exited: true when it exited with status 0, false for another status or
  // a signal. The error of starting or waiting for it otherwise. The address is passed as one
  // argument, never through a shell.
  virtual expected<bool, std::error_code> open(std::string_view address) = 0;
};

// Forwards every call to another Opener; `target` must outlive the wrapper.
class OpenerWrapper : public Opener {
 public:
  explicit OpenerWrapper(Opener* target) : target_(target) {}
  expected<bool, std::error_code> open(std::string_view address) override {
    return target_->open(address);
  }

 private:
  Opener* target_;
};

}  // namespace corvane::platform
