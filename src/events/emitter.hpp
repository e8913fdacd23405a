// Sending the core's events to the pages: the one path that every emitter shares.
//
// An emission checks the event name (letters, digits, '-', '/', ':' and '_' only), writes the
// payload with the one JSON writer, makes the text valid UTF-8 (payloads carry names that come
// from outside the process: devices, applications, files; a bad byte sequence becomes U+FFFD),
// and hands it to the shell for every window or for the one window with a label.
//
// Typed emission names only the payload: the event's name is found in the event registry, which
// must be a managed service by then, by the payload type's name (`P::kPayloadType`). A typed
// emission without a mounted registry, or of a payload type that no event has, is a fault of the
// program and ends it.
//
// All functions may be called from any thread; an emission does not wait for the main thread or
// for any page (see platform/window_events.hpp). Not copyable.
#pragma once

#include <string>
#include <string_view>

#include "app_context/managed_services.hpp"
#include "base/expected.hpp"
#include "base/json_writer.hpp"
#include "platform/window_events.hpp"

namespace corvane::events {

enum class EmitError {
  illegal_event_name,  // nothing was delivered
  not_delivered,       // the shell refused: no such window, or it is shutting down
};

bool is_legal_event_name(std::string_view name);

class EventEmitter {
 public:
  EventEmitter(platform::WindowEvents& shell, const app_context::ManagedServices& services)
      : shell_(shell), services_(services) {}
  EventEmitter(const EventEmitter&) = delete;
  EventEmitter& operator=(const EventEmitter&) = delete;

  // To every window, with the payload already written as JSON.
  expected<void, EmitError> emit_json(std::string_view event, std::string payload_json);
  // To the window labelled `label` only.
  expected<void, EmitError> emit_json_to(std::string_view label, std::string_view event,
                                         std::string payload_json);

  template <class P>
  expected<void, EmitError> emit(std::string_view event, const P& payload) {
    return emit_json(event, json::to_text(payload));
  }
  template <class P>
  expected<void, EmitError> emit_to(std::string_view label, std::string_view event,
                                    const P& payload) {
    return emit_json_to(label, event, json::to_text(payload));
  }

  template <class P>
  expected<void, EmitError> emit_typed(const P& payload) {
    return emit(registered_event(P::kPayloadType), payload);
  }
  template <class P>
  expected<void, EmitError> emit_typed_to(std::string_view label, const P& payload) {
    return emit_to(label, registered_event(P::kPayloadType), payload);
  }

 private:
  std::string_view registered_event(std::string_view payload_type) const;

  platform::WindowEvents& shell_;
  const app_context::ManagedServices& services_;
};

}  // namespace corvane::events
