// A simulated world for tests of the native insertion and observer layers and of the code above
// them: the simulated platform (sim::make_platform), installed for the native layer for the life
// of the object, with its virtual clock, main thread, background queue, scripted desktop, spell
// checker, shell and audio input at hand by their types (`sim` has the others). A test replaces in
// `platform` what it drives (and installs it again). The log sink keeps every diagnostic line.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_platform.hpp"

namespace corvane::testing {

struct SimWorld {
  platform::sim::SimPlatform sim = platform::sim::make_platform();
  platform::Platform& platform = sim.platform;
  VirtualClock& clock = *sim.clock;
  platform::sim::SimMainThread& main = *sim.main_thread;
  platform::sim::SimBackgroundQueue& background = *sim.background;
  platform::sim::SimDesktop& desktop = *sim.desktop;
  platform::sim::SimSpellChecker& spell_checker = *sim.spell_checker;
  platform::sim::SimShell& shell = *sim.shell;
  platform::sim::SimAudioInput& audio = *sim.audio_input;
  bool note_panel_focused = false;

  SimWorld() {
    platform.note_panel_has_keyboard_focus = [this] { return note_panel_focused; };
    platform.log = [this](std::string_view line) {
      MutexLock lock(log_mu_);
      log_.emplace_back(line);
    };
    platform::install_platform(platform);
  }
  // Work still pending on the clock is dropped: a delayed task holds what it captured (an
  // insertion target holds the platform, and so these parts), which would otherwise never end,
  // and a target that never ends keeps the process's one clipboard slot from every later world.
  ~SimWorld() {
    platform::install_platform({});
    clock.discard_alarms();
  }
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // Runs what is due now (posted main-thread work, notifications).
  void run_due() { clock.advance_by(Clock::Duration(0)); }
  void advance(std::chrono::milliseconds by) { clock.advance_by(by); }

  std::vector<std::string> log() {
    MutexLock lock(log_mu_);
    return log_;
  }
  bool logged(const std::string& line) {
    auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void clear_log() {
    MutexLock lock(log_mu_);
    log_.clear();
  }

 private:
  Mutex log_mu_;
  std::vector<std::string> log_ GUARDED_BY(log_mu_);
};

}  // namespace corvane::testing
