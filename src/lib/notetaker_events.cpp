#include "lib/notetaker_events.hpp"

#include <string>
#include <utility>

#include "app_context/service_lookups.hpp"

namespace corvane::lib {

AppNotetakerEvents::AppNotetakerEvents(events::EventEmitter& events,
                                       const app_context::ManagedServices& services,
                                       NotetakerBarHooks hooks)
    : events_(events), services_(services), hooks_(std::move(hooks)) {}

void AppNotetakerEvents::state(notetaker::NotetakerSnapshot snapshot) {
  (void)events_.emit(kStateEvent, snapshot);
  if (hooks_.sync_native_bar) hooks_.sync_native_bar();
  if (!app_context::lookup_dictation_coordinator(services_)) return;
  if (hooks_.refresh_bar_visibility) hooks_.refresh_bar_visibility();
}

void AppNotetakerEvents::changed(std::string_view note_id) {
  const std::string id(note_id);
  (void)events_.emit(kChangedEvent, NotetakerChangedEvent{id});
}

}  // namespace corvane::lib
