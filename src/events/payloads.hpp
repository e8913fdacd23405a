// The event payload types that belong to no module's data, and the emitters that send them by
// type (a module's own payloads live with it, as editor_insertion/request_event.hpp).
//
// A payload type names itself with `kPayloadType`, the name under which the event registry lists
// it; typed emission finds the event by that name. A payload that wraps one value is written as
// that value, a unit payload as null.
#pragma once

#include <string_view>

#include "events/emitter.hpp"

namespace corvane::events {

// "history://changed": the stored history changed; carries nothing.
struct HistoryChangedEvent {
  static constexpr std::string_view kPayloadType = "HistoryChangedEvent";
};
void write_value(json::Writer& w, const HistoryChangedEvent&);

// Sends "history://changed" to every window; a failure to deliver is ignored.
void emit_history_changed(EventEmitter& events);

}  // namespace corvane::events
