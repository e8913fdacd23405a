/*
 * Turns each published snapshot into calls on the application host and passes the two other
 * requests straight through. The sink keeps no state but the host; the snapshot's phase and the
 * stored settings decide about sounds and the history event.
 */
#include "dictation/event_sink.hpp"

#include <utility>

#include "base/json_writer.hpp"
#include "settings/store.hpp"
#include "zarqo/sound.h"

namespace corvane::dictation {
namespace {

bool interaction_sounds_on(DictationEventHost& host) {
  auto repository = host.repository();
  if (!repository) return false;
  // Read anew for each sound, so a changed setting counts from the next one.
  auto settings = settings::load_app_settings(*repository);
  return settings && settings->interaction_sounds;
}

}  // namespace

DictationEventSink::DictationEventSink(std::shared_ptr<DictationEventHost> host)
    : host_(std::move(host)) {}

void DictationEventSink::release_shortcut_state() { host_->release_shortcut_state(); }

void DictationEventSink::show_standing_error() { host_->show_standing_error(); }

void DictationEventSink::publish_state(const DictationSnapshot& snapshot) {
  host_->refresh_bar_visibility();
  host_->sync_native_bar();
  host_->follow_recording();
  const auto status = status_of(snapshot.phase);
  if (status == PhaseStatus::recording || status == PhaseStatus::transcribing) {
    // The argument is true for the start sound and false for the stop sound.
    if (interaction_sounds_on(*host_)) zarqo_play_dictation_sound(status == PhaseStatus::recording);
  }
  if (status == PhaseStatus::saved) (void)host_->emit_to_all_windows(kHistoryChangedEvent, "null");
  (void)host_->emit_to_all_windows(kDictationStateEvent, json::to_text(snapshot));
}

}  // namespace corvane::dictation
