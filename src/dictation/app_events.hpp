// The event sink's host in the running application: events go out through the command
// interface's emitter to every window, the repository is the managed one, and the bar and the
// shortcut are reached through hooks that their owners hand over once they exist (empty until
// then, which does nothing).
#pragma once

#include <functional>

#include "app_context/managed_services.hpp"
#include "dictation/event_sink.hpp"
#include "events/emitter.hpp"

namespace corvane::dictation {

struct DictationHooks {
  std::function<void()> refresh_bar_visibility;
  std::function<void()> sync_native_bar;
  std::function<void()> release_shortcut_state;
  std::function<void()> show_standing_error;
  std::function<void()> follow_recording;
};

class AppDictationEvents final : public DictationEventHost {
 public:
  // `events` and `services` must outlive this object.
  AppDictationEvents(events::EventEmitter& events, const app_context::ManagedServices& services,
                     DictationHooks hooks = {});

  void refresh_bar_visibility() override;
  void sync_native_bar() override;
  void follow_recording() override;
  std::optional<store::Repository> repository() override;
  bool emit_to_all_windows(std::string_view name, std::string_view payload) override;
  void release_shortcut_state() override;
  void show_standing_error() override;

 private:
  events::EventEmitter& events_;
  const app_context::ManagedServices& services_;
  const DictationHooks hooks_;
};

}  // namespace corvane::dictation
