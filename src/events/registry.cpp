/*
 * Keeps the events in a list that is searched from the front, by name when adding and by payload
 * type when sending.
 */
#include "events/registry.hpp"

#include <cstdio>
#include <cstdlib>

namespace corvane::events {

std::string duplicate_event_message(std::string_view name) {
  return "Another event with name " + std::string(name) + " is already registered!";
}

// Only the views are stored, so the text behind them must outlive the registry, as the literals of
// kAppEvents do.
expected<void, std::string> EventRegistry::add(EventDescription event) {
  for (const auto& present : events_) {
    if (present.name == event.name) return unexpected(duplicate_event_message(event.name));
  }
  events_.push_back(event);
  return {};
}

// add() checks names only; if two events shared a payload type, the one registered first would be
// found.
std::optional<std::string_view> EventRegistry::event_for_payload(
    std::string_view payload_type) const {
  for (const auto& event : events_) {
    if (event.payload_type == payload_type) return event.name;
  }
  return std::nullopt;
}

void register_events_or_die(EventRegistry& registry, std::span<const EventDescription> events) {
  for (const EventDescription& event : events) {
    if (auto added = registry.add(event); !added) {
      std::fprintf(stderr, "%s\n", added.error().c_str());
      std::abort();
    }
  }
}

EventRegistry app_event_registry() {
  EventRegistry registry;
  register_events_or_die(registry, kAppEvents);
  return registry;
}

}  // namespace corvane::events
