// The shell's event delivery as the core's emitters see it: WindowEvents over any Shell.
//
// Threads: as Shell::emit_to_all and Shell::emit_to, which may be called from any thread. The
// shell must outlive the adapter. Not copyable.
#pragma once

#include "platform/shell.hpp"
#include "platform/window_events.hpp"

namespace corvane::platform {

class ShellWindowEvents final : public WindowEvents {
 public:
  explicit ShellWindowEvents(Shell& shell) : shell_(shell) {}

  bool emit_to_all(std::string_view event, std::string_view payload_json) override {
    return shell_.emit_to_all(event, payload_json).has_value();
  }
  bool emit_to(std::string_view label, std::string_view event,
               std::string_view payload_json) override {
    return shell_.emit_to(label, event, payload_json).has_value();
  }

 private:
  Shell& shell_;
};

}  // namespace corvane::platform
