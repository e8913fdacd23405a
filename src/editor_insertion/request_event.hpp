// "editor-dictation://request" as a typed event: the request to one of the application's own
// editor pages, sent to that page's window alone.
#pragma once

#include <string_view>

#include "editor_insertion/local_dictation_request.hpp"
#include "events/emitter.hpp"

namespace corvane::editor_insertion {

struct LocalDictationRequestEvent {
  static constexpr std::string_view kPayloadType = "LocalDictationRequestEvent";
  LocalDictationRequest request;
};
void write_value(json::Writer& w, const LocalDictationRequestEvent& event);

// Sends "editor-dictation://request" with `request` to the window `label` only; false when it
// could not be delivered.
bool emit_request_event(events::EventEmitter& events, std::string_view label,
                        const LocalDictationRequest& request);

}  // namespace corvane::editor_insertion
