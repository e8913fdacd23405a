/*
 * Sends the history change event by type, with null as its payload.
 */
#include "events/payloads.hpp"

namespace corvane::events {

void write_value(json::Writer& w, const HistoryChangedEvent&) { w.null(); }

void emit_history_changed(EventEmitter& events) { (void)events.emit_typed(HistoryChangedEvent{}); }

}  // namespace corvane::events
