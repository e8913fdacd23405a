/*
 * Forwards the event sink's calls to the hooks, the managed services and the emitter. An empty
 * hook is tested first and skipped, because calling an empty std::function throws
 * std::bad_function_call.
 */
#include "dictation/app_events.hpp"

#include <string>
#include <utility>

#include "app_context/service_lookups.hpp"

namespace corvane::dictation {

AppDictationEvents::AppDictationEvents(events::EventEmitter& events,
                                       const app_context::ManagedServices& services,
                                       DictationHooks hooks)
    : events_(events), services_(services), hooks_(std::move(hooks)) {}

void AppDictationEvents::refresh_bar_visibility() {
  if (hooks_.refresh_bar_visibility) hooks_.refresh_bar_visibility();
}

void AppDictationEvents::sync_native_bar() {
  if (hooks_.sync_native_bar) hooks_.sync_native_bar();
}

void AppDictationEvents::follow_recording() {
  if (hooks_.follow_recording) hooks_.follow_recording();
}

// The lookup runs at each call and its result is not kept here; callers must be ready for nullopt,
// and otherwise get a repository object of their own.
std::optional<store::Repository> AppDictationEvents::repository() {
  auto repository = app_context::lookup_repository(services_);
  if (!repository) return std::nullopt;
  return *repository;
}

bool AppDictationEvents::emit_to_all_windows(std::string_view name, std::string_view payload) {
  // The emitter's result is reduced to success or failure; the reason for a failure is not passed
  // on.
  return events_.emit_json(name, std::string(payload)).has_value();
}

void AppDictationEvents::release_shortcut_state() {
  if (hooks_.release_shortcut_state) hooks_.release_shortcut_state();
}

void AppDictationEvents::show_standing_error() {
  if (hooks_.show_standing_error) hooks_.show_standing_error();
}

}  // namespace corvane::dictation
