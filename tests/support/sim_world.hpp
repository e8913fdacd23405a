// A simulated desktop world for tests of the native insertion and observer layers and of the
// code above them: a virtual clock, a main thread, a background queue, a scripted desktop and a
// spell checker, installed as the native layer's desktop services for the life of the object.
// The log sink keeps every diagnostic line.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_main_thread.hpp"
#include "platform/sim/sim_spell_checker.hpp"

namespace corvane::testing {

// The world's parts, which refer to each other; the installed platform shares them.
struct SimWorldParts {
  VirtualClock clock;
  platform::sim::SimMainThread main{clock};
  platform::sim::SimBackgroundQueue background{clock};
  platform::sim::SimDesktop desktop{clock, main};
  platform::sim::SimSpellChecker spell_checker;
};

struct SimWorld {
  const std::shared_ptr<SimWorldParts> parts = std::make_shared<SimWorldParts>();
  VirtualClock& clock = parts->clock;
  platform::sim::SimMainThread& main = parts->main;
  platform::sim::SimBackgroundQueue& background = parts->background;
  platform::sim::SimDesktop& desktop = parts->desktop;
  platform::sim::SimSpellChecker& spell_checker = parts->spell_checker;
  bool note_panel_focused = false;

  SimWorld() {
    platform::Platform services;
    services.desktop = std::shared_ptr<platform::sim::SimDesktop>(parts, &desktop);
    services.main_thread = std::shared_ptr<platform::sim::SimMainThread>(parts, &main);
    services.background = std::shared_ptr<platform::sim::SimBackgroundQueue>(parts, &background);
    services.clock = std::shared_ptr<VirtualClock>(parts, &clock);
    services.spell_checker = std::shared_ptr<platform::sim::SimSpellChecker>(parts, &spell_checker);
    services.note_panel_has_keyboard_focus = [this] { return note_panel_focused; };
    services.log = [this](std::string_view line) {
      MutexLock lock(log_mu_);
      log_.emplace_back(line);
    };
    platform::install_platform(std::move(services));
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
