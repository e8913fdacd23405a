#include "lib/desktop_platform.hpp"

#include <cstdio>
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

template <class T>
std::shared_ptr<T> borrowed(T& part) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), &part);
}

// Takes the desktop's facilities out of `platform` and installs what is left.
void remove_desktop(platform::Platform& platform) {
  platform.desktop = nullptr;
  platform.main_thread = nullptr;
  platform.background = nullptr;
  platform.spell_checker = nullptr;
  platform::install_platform(platform);
}

class LinuxDesktopPlatform final : public DesktopPlatform {
 public:
  explicit LinuxDesktopPlatform(platform::Shell& shell)
      : main_(std::make_shared<platform::ShellMainThread>(shell, background_)) {}

  void install(platform::Platform& services) override {
    services.desktop = platform::make_x11_desktop(main_);
    if (!services.desktop) {
      std::fprintf(stderr, "[insertion] no usable X11 display: text cannot be inserted\n");
    }
    services.main_thread = main_;
    services.background = borrowed(background_);
    services.clock = borrowed(steady_clock());
    services.spell_checker = borrowed(spell_checker_);
    services.note_panel_has_keyboard_focus = note_panel_has_keyboard_focus;
    platform::install_platform(services);
  }
  void uninstall(platform::Platform& services) override { remove_desktop(services); }

 private:
  platform::TimerBackgroundQueue background_;
  platform::EnchantSpellChecker spell_checker_;
  std::shared_ptr<platform::ShellMainThread> main_;
};

class SimulatedDesktopPlatform final : public DesktopPlatform {
 public:
  explicit SimulatedDesktopPlatform(VirtualClock& clock)
      : clock_(clock), main_(clock), background_(clock), desktop_(clock, main_) {
    desktop_.add_application(kSimulatedPid, "Simulated Notes", "sh.zarqo.simulated-notes");
    desktop_.set_frontmost(kSimulatedPid);
    desktop_.add_field(kSimulatedPid, u"", {0, 0});
  }

  void install(platform::Platform& services) override {
    services.desktop = borrowed<platform::Desktop>(desktop_);
    services.main_thread = borrowed<platform::MainThread>(main_);
    services.background = borrowed<platform::BackgroundQueue>(background_);
    services.clock = borrowed<Clock>(clock_);
    services.spell_checker = borrowed<platform::SpellChecker>(spell_checker_);
    services.note_panel_has_keyboard_focus = note_panel_has_keyboard_focus;
    platform::install_platform(services);
  }
  void uninstall(platform::Platform& services) override { remove_desktop(services); }

 private:
  VirtualClock& clock_;
  platform::sim::SimMainThread main_;
  platform::sim::SimBackgroundQueue background_;
  platform::sim::SimDesktop desktop_;
  platform::sim::SimSpellChecker spell_checker_;
};

}  // namespace

std::unique_ptr<DesktopPlatform> linux_desktop_platform(platform::Shell& shell) {
  return std::make_unique<LinuxDesktopPlatform>(shell);
}

std::unique_ptr<DesktopPlatform> simulated_desktop_platform(VirtualClock& clock) {
  return std::make_unique<SimulatedDesktopPlatform>(clock);
}

}  // namespace corvane::lib
