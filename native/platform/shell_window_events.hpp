// The shell's event delivery as the core's emitters see it: WindowEvents over any WebWindows.
//
// Threads: as WebWindows::emit_to_all and WebWindows::emit_to, which may be called from any thread.
// The windows must outlive the adapter. Not copyable.
#pragma once

#include "platform/web_windows.hpp"
#include "platform/window_events.hpp"

namespace corvane::platform {

class ShellWindowEvents final : public WindowEvents {
 public:
  explicit ShellWindowEvents(WebWindows& windows) : windows_(windows) {}

  bool emit_to_all(std::string_view event, std::string_view payload_json) override {
    return windows_.emit_to_all(event, payload_json).has_value();
  }
  bool emit_to(std::string_view label, std::string_view event,
               std::string_view payload_json) override {
    return windows_.emit_to(label, event, payload_json).has_value();
  }

 private:
  WebWindows& windows_;
};

}  // namespace corvane::platform
