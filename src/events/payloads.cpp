#include "events/payloads.hpp"

namespace corvane::events {

void write_value(json::Writer& w, const HistoryChangedEvent&) { w.null(); }

void write_value(json::Writer& w, const LocalDictationRequestEvent& event) {
  editor_insertion::write_value(w, event.request);
}

void emit_history_changed(EventEmitter& events) { (void)events.emit_typed(HistoryChangedEvent{}); }

bool emit_editor_request(EventEmitter& events, std::string_view label,
                         const editor_insertion::LocalDictationRequest& request) {
  return events.emit_typed_to(label, LocalDictationRequestEvent{request}).has_value();
}

}  // namespace corvane::events
