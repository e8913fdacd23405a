// The core's side of the floating bar: the installed bar's handle, and turning the core's state
// into what the bar shows.
//
// Nothing is cached: every refresh and synchronisation re-reads the managed services (the speech
// model's status, the settings, the dictation snapshot) and posts complete values to the main
// thread, where the bar's C functions run, in posting order. Missing services make the part that
// needs them do nothing; no error is reported.
//
// Threads: every function may be called from any thread; none holds a lock across a post.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_context/app_handle.hpp"
#include "dictation/snapshot.hpp"
#include "notetaker/services.hpp"
#include "settings/app_settings.hpp"
#include "settings/languages.hpp"
#include "zarqo/bar.h"

namespace corvane::native_bar {

// The installed bar (a managed service for the life of the process). When its last reference
// goes, it posts the bar's destruction to the main thread, after which the callback context and
// the panel are let go there; a post that fails (the loop has ended) drops them unrun.
class BarState {
 public:
  // `callback_context` is what the bar passes back with its actions (its release ends the action
  // channel); `panel` is kept until the view has been taken out of it. Both may be empty.
  BarState(app_context::AppHandle app, ZQVellothBarController* controller,
           std::shared_ptr<void> callback_context, std::shared_ptr<void> panel = {});
  ~BarState();
  BarState(const BarState&) = delete;
  BarState& operator=(const BarState&) = delete;

  app_context::AppHandle app;
  ZQVellothBarController* const controller;

 private:
  std::shared_ptr<void> callback_context_;
  std::shared_ptr<void> panel_;
};

// The codes the bar understands.
std::uint8_t bar_phase(const dictation::DictationPhase& phase);
// The meeting's code: 0 none (idle), 5 starting, 1 recording, 3 saving (stopping, processing),
// 2 paused, 4 needs attention (error).
std::uint8_t bar_notetaker_phase(notetaker::NotetakerPhase phase);
// The language state text: the active language's short label, one item per saved language that a
// built-in option has, in the stored order, and the shortcut as the dictation tooltip names it.
std::string bar_language_state(const std::vector<settings::LanguageOption>& options,
                               const settings::AppSettings& settings);

// Shows the bar while the selected speech model is ready or a meeting is active (neither idle nor
// in error).
void refresh_bar_visibility(app_context::AppHandle& app);
// Pushes the meeting's phase and elapsed time, then the dictation state and the language state.
// Reads the note-taker's state itself, so it must not be called with the meeting state lock held.
void sync_native_bar(app_context::AppHandle& app);
// Pushes one level reading, each value clamped to 0..1 (a NaN passes unchanged).
void forward_bar_level(app_context::AppHandle& app, float rms, float peak);

// Where the bar's web-view window goes while no native bar is installed: centred on the work
// area of the first monitor that holds the cursor (else the first monitor), its bottom edge 14
// points above the work area's bottom. Everything is in device pixels with y downwards, as the
// shell reports it; each monitor's scale factor turns the 14 points into its pixels. None
// without monitors.
struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;  // the work area
  double scale = 1;                         // device pixels per point
};
struct PixelPoint {
  int x = 0, y = 0;
  bool operator==(const PixelPoint&) const = default;
};
std::optional<PixelPoint> fallback_bar_position(int window_width, int window_height,
                                                const std::vector<MonitorArea>& monitors,
                                                std::optional<PixelPoint> cursor);

}  // namespace corvane::native_bar
