#include "lib/desktop_platform.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/linux/enchant_spell_checker.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/platform.hpp"
#include "platform/shell_main_thread.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_main_thread.hpp"
#include "platform/sim/sim_spell_checker.hpp"
#include "zarqo/note_panels.h"

namespace corvane::lib {
namespace {

// The simulated application that has the keyboard focus in a simulated run.
constexpr std::int32_t kSimulatedPid = 4000;

// The insertion engine keeps away from other applications while a note panel has the keyboard.
bool note_panel_has_keyboard_focus() { return zarqo_note_panel_has_keyboard_focus() != 0; }

// The shell's loop as the main thread, holding the shell and the queue of its timers.
struct OwnedMainThread {
  OwnedMainThread(std::shared_ptr<platform::Shell> loop,
                  std::shared_ptr<platform::BackgroundQueue> queue)
      : shell(std::move(loop)), delays(std::move(queue)), main(*shell, *delays) {}
  const std::shared_ptr<platform::Shell> shell;
  const std::shared_ptr<platform::BackgroundQueue> delays;
  platform::ShellMainThread main;
};

class LinuxDesktopPlatform final : public DesktopPlatform {
 public:
  explicit LinuxDesktopPlatform(std::shared_ptr<platform::Shell> shell) {
    auto main = std::make_shared<OwnedMainThread>(std::move(shell), background_);
    main_ = std::shared_ptr<platform::MainThread>(main, &main->main);
  }

  void add_to(platform::Platform& services) override {
    services.desktop = platform::make_x11_desktop(main_);
    if (!services.desktop) {
      std::fprintf(stderr, "[insertion] no usable X11 display: text cannot be inserted\n");
    }
    services.main_thread = main_;
    services.background = background_;
    services.spell_checker = spell_checker_;
    services.note_panel_has_keyboard_focus = note_panel_has_keyboard_focus;
  }

 private:
  const std::shared_ptr<platform::BackgroundQueue> background_ =
      std::make_shared<platform::TimerBackgroundQueue>();
  const std::shared_ptr<platform::SpellChecker> spell_checker_ =
      std::make_shared<platform::EnchantSpellChecker>();
  std::shared_ptr<platform::MainThread> main_;
};

// The simulated desktop's parts, which refer to the clock and to each other.
struct SimulatedDesktop {
  explicit SimulatedDesktop(std::shared_ptr<Clock> run_clock)
      : clock(std::move(run_clock)),
        virtual_clock(static_cast<VirtualClock&>(*clock)),
        main(virtual_clock),
        background(virtual_clock),
        desktop(virtual_clock, main) {
    desktop.add_application(kSimulatedPid, "Simulated Notes", "sh.zarqo.simulated-notes");
    desktop.set_frontmost(kSimulatedPid);
    desktop.add_field(kSimulatedPid, u"", {0, 0});
  }

  const std::shared_ptr<Clock> clock;
  VirtualClock& virtual_clock;
  platform::sim::SimMainThread main;
  platform::sim::SimBackgroundQueue background;
  platform::sim::SimDesktop desktop;
  platform::sim::SimSpellChecker spell_checker;
};

class SimulatedDesktopPlatform final : public DesktopPlatform {
 public:
  explicit SimulatedDesktopPlatform(std::shared_ptr<Clock> clock)
      : parts_(std::make_shared<SimulatedDesktop>(std::move(clock))) {}

  void add_to(platform::Platform& services) override {
    services.desktop = std::shared_ptr<platform::Desktop>(parts_, &parts_->desktop);
    services.main_thread = std::shared_ptr<platform::MainThread>(parts_, &parts_->main);
    services.background = std::shared_ptr<platform::BackgroundQueue>(parts_, &parts_->background);
    services.clock = parts_->clock;
    services.spell_checker =
        std::shared_ptr<platform::SpellChecker>(parts_, &parts_->spell_checker);
    services.note_panel_has_keyboard_focus = note_panel_has_keyboard_focus;
  }

 private:
  const std::shared_ptr<SimulatedDesktop> parts_;
};

}  // namespace

std::unique_ptr<DesktopPlatform> linux_desktop_platform(std::shared_ptr<platform::Shell> shell) {
  return std::make_unique<LinuxDesktopPlatform>(std::move(shell));
}

std::unique_ptr<DesktopPlatform> simulated_desktop_platform(std::shared_ptr<Clock> clock) {
  return std::make_unique<SimulatedDesktopPlatform>(std::move(clock));
}

}  // namespace corvane::lib
