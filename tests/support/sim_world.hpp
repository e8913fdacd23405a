// A simulated desktop world for tests of the native insertion and observer layers and of the
// code above them: a virtual clock, a main thread, a background queue, a scripted desktop and a
// spell checker, installed as the native layer's desktop services for the life of the object.
// The log sink keeps every diagnostic line.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_main_thread.hpp"
#include "platform/sim/sim_spell_checker.hpp"

namespace corvane::testing {

struct SimWorld {
  VirtualClock clock;
  platform::sim::SimMainThread main{clock};
  platform::sim::SimBackgroundQueue background{clock};
  platform::sim::SimDesktop desktop{clock, main};
  platform::sim::SimSpellChecker spell_checker;
  bool note_panel_focused = false;

  SimWorld() {
    platform::Platform services;
    services.desktop = borrowed(desktop);
    services.main_thread = borrowed(main);
    services.background = borrowed(background);
    services.clock = borrowed(clock);
    services.spell_checker = borrowed(spell_checker);
    services.note_panel_has_keyboard_focus = [this] { return note_panel_focused; };
    services.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mu_);
      log_.emplace_back(line);
    };
    platform::install_platform(std::move(services));
  }
  ~SimWorld() { platform::install_platform({}); }
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // Runs what is due now (posted main-thread work, notifications).
  void run_due() { clock.advance_by(Clock::Duration(0)); }
  void advance(std::chrono::milliseconds by) { clock.advance_by(by); }

  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(log_mu_);
    return log_;
  }
  bool logged(const std::string& line) {
    auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void clear_log() {
    std::lock_guard<std::mutex> lock(log_mu_);
    log_.clear();
  }

 private:
  // A reference that does not own: the world owns its parts.
  template <class T>
  static std::shared_ptr<T> borrowed(T& part) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), &part);
  }

  std::mutex log_mu_;
  std::vector<std::string> log_;
};

}  // namespace corvane::testing
