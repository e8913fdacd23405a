// Delivery of the core's named events to the pages of the application's windows.
//
// The core writes each event's payload as compact JSON text and hands it here with the event's
// name; the shell delivers the text to the page of every window that exists at that moment, or to
// the one window with a given label ("hub", "notetaker", "scratchpad", "bar"). A page that
// subscribed to the name receives the JSON value. The shell never parses or changes the text,
// and never builds script source from it.
//
// Threads: every method may be called from any thread and must return without waiting for the
// main thread or for a page; the shell serialises deliveries so that one emitter's events reach a
// page in the order they were emitted. Not copyable.
#pragma once

#include <string_view>

namespace corvane::platform {

class WindowEvents {
 public:
  WindowEvents() = default;
  WindowEvents(const WindowEvents&) = delete;
  WindowEvents& operator=(const WindowEvents&) = delete;
  virtual ~WindowEvents();

  // Queues `payload_json` under `event` for the page of every window that exists now. True when
  // it was queued for all of them (also when there is no window); false when the shell can no
  // longer deliver (it is shutting down), in which case no page receives it.
  virtual bool emit_to_all(std::string_view event, std::string_view payload_json) = 0;

  // The same for the one window labelled `label`. False when no window has that label or the
  // shell can no longer deliver; no page receives the event then.
  virtual bool emit_to(std::string_view label, std::string_view event,
                       std::string_view payload_json) = 0;
};

}  // namespace corvane::platform
