// The note-taker's events in the running application: "notetaker://state" with the snapshot and
// "notetaker://changed" with {"id"}, to every window through the command interface's emitter,
// then the bar. The bar is reached through hooks that its owner hands over once it exists
// (empty until then, which does nothing). Emission failures are dropped. Safe to call from any
// thread, never with the meeting state lock held (the bar reads the state itself).
#pragma once

#include <functional>
#include <string_view>

#include "app_context/managed_services.hpp"
#include "base/record_description.hpp"
#include "events/emitter.hpp"
#include "notetaker/services.hpp"

namespace corvane::lib {

struct NotetakerBarHooks {
  std::function<void()> sync_native_bar;
  std::function<void()> refresh_bar_visibility;
};

// The payload of "notetaker://changed".
struct NotetakerChangedEvent {
  std::string_view id;
};
inline auto describe_record(records::Type<NotetakerChangedEvent>) {
  using R = NotetakerChangedEvent;
  return records::record<R>("NotetakerChangedEvent", records::member("id", &R::id));
}

inline constexpr std::string_view kStateEvent = "notetaker://state";
inline constexpr std::string_view kChangedEvent = "notetaker://changed";

class AppNotetakerEvents final : public notetaker::NotetakerEvents {
 public:
  // `events` and `services` must outlive this object.
  AppNotetakerEvents(events::EventEmitter& events, const app_context::ManagedServices& services,
                     NotetakerBarHooks hooks = {});

  // The page event first, then the bar; the bar's visibility only once the dictation
  // coordinator is registered.
  void state(notetaker::NotetakerSnapshot snapshot) override;
  void changed(std::string_view note_id) override;

 private:
  events::EventEmitter& events_;
  const app_context::ManagedServices& services_;
  const NotetakerBarHooks hooks_;
};

}  // namespace corvane::lib
