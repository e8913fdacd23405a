/*
 * Gives the request event the same JSON as the request it wraps and sends it to one window,
 * reducing the emitter's result to whether it succeeded.
 */
#include "editor_insertion/request_event.hpp"

namespace corvane::editor_insertion {

void write_value(json::Writer& w, const LocalDictationRequestEvent& event) {
  write_value(w, event.request);
}

bool emit_request_event(events::EventEmitter& events, std::string_view label,
                        const LocalDictationRequest& request) {
  return events.emit_typed_to(label, LocalDictationRequestEvent{request}).has_value();
}

}  // namespace corvane::editor_insertion
