// The registry of the events that the core pushes to the pages: each event's name and the name
// of its payload type, in registration order.
//
// The start function fills it with the application's 13 events, before the application is
// built; a name registered twice stops the program. Setup then makes it a managed service, and
// from then on it is only read: emitters that send an event by its payload type find the event's
// name here. A filled registry is safe to read from any thread; filling is not thread-safe.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace corvane::events {

struct EventDescription {
  std::string_view name;
  std::string_view payload_type;
  bool operator==(const EventDescription&) const = default;
};

// The application's events in their registration order.
inline constexpr std::array<EventDescription, 13> kAppEvents{{
    {"editor-dictation://request", "LocalDictationRequestEvent"},
    {"dictation://state", "DictationStateEvent"},
    {"history://changed", "HistoryChangedEvent"},
    {"audio://event", "AudioEvent"},
    {"shortcut://action", "ShortcutActionEvent"},
    {"shortcut://capture", "ShortcutCaptureEvent"},
    {"shortcut://function-recording-mode", "FunctionRecordingModeEvent"},
    {"navigation://intent", "HubIntentEvent"},
    {"scratchpad://close-request", "ScratchpadCloseRequest"},
    {"notetaker://close-request", "NotetakerCloseRequest"},
    {"notetaker://state", "NotetakerStateEvent"},
    {"notetaker://changed", "NotetakerChangedEvent"},
    {"notetaker://action-error", "NotetakerActionErrorEvent"},
}};

// "Another event with name <name> is already registered!"
std::string duplicate_event_message(std::string_view name);

class EventRegistry {
 public:
  // Adds one event at the end. A name already present is refused with duplicate_event_message
  // and leaves the registry as it was.
  expected<void, std::string> add(EventDescription event);

  const std::vector<EventDescription>& events() const { return events_; }
  // The name of the event whose payload type is `payload_type`, if one is registered.
  std::optional<std::string_view> event_for_payload(std::string_view payload_type) const;

 private:
  std::vector<EventDescription> events_;
};

// Adds `events` in order. The first duplicate writes its message to standard error and ends the
// process (abort): a start with an ambiguous event list must not go on.
void register_events_or_die(EventRegistry& registry, std::span<const EventDescription> events);

// The registry of the application's 13 events (kAppEvents).
EventRegistry app_event_registry();

}  // namespace corvane::events
