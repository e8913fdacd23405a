// The event payload types of the command interface whose wrapped values exist in the core, and
// the emitters that send them by type.
//
// A payload type names itself with `kPayloadType`, the name under which the event registry lists
// it; typed emission finds the event by that name. A payload that wraps one value is written as
// that value, a unit payload as null.
#pragma once

#include <string_view>

#include "editor_insertion/local_dictation_request.hpp"
#include "events/emitter.hpp"

namespace corvane::events {

// "history://changed": the stored history changed; carries nothing.
struct HistoryChangedEvent {
  static constexpr std::string_view kPayloadType = "HistoryChangedEvent";
};
void write_value(json::Writer& w, const HistoryChangedEvent&);

// "editor-dictation://request": a request to one of the application's own editor pages.
struct LocalDictationRequestEvent {
  static constexpr std::string_view kPayloadType = "LocalDictationRequestEvent";
  editor_insertion::LocalDictationRequest request;
};
void write_value(json::Writer& w, const LocalDictationRequestEvent& event);

// Sends "history://changed" to every window; a failure to deliver is ignored.
void emit_history_changed(EventEmitter& events);

// Sends "editor-dictation://request" with `request` to the window `label` only; false when it
// could not be delivered.
bool emit_editor_request(EventEmitter& events, std::string_view label,
                         const editor_insertion::LocalDictationRequest& request);

}  // namespace corvane::events
