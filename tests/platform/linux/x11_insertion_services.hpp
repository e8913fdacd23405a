// The platform the X11 insertion tests install: the suite's real desktop, main thread, background
// queue and spell checker, the steady clock, and a log of the engine's stage lines, kept for a
// failure to tell where the engine stopped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "platform/platform.hpp"

namespace corvane::testing {

class EngineLog {
 public:
  void add(std::string_view line) {
    MutexLock lock(mu_);
    text_ += std::string(line) + "\n";
  }
  // The lines since the last call.
  std::string take() {
    MutexLock lock(mu_);
    return std::exchange(text_, std::string());
  }

 private:
  Mutex mu_;
  std::string text_ GUARDED_BY(mu_);
};

// Installs those facilities; none is owned by the installed value, so the suite keeps each alive
// until it installs an empty one.
inline void install_x11_services(platform::Desktop& desktop, platform::MainThread& main,
                                 platform::BackgroundQueue& background,
                                 platform::SpellChecker& spell_checker, EngineLog& log) {
  auto unowned = [](auto& facility) {
    using T = std::remove_reference_t<decltype(facility)>;
    return std::shared_ptr<T>(std::shared_ptr<T>(), &facility);
  };
  platform::Platform services;
  services.desktop = unowned(desktop);
  services.main_thread = unowned(main);
  services.background = unowned(background);
  services.clock = unowned(steady_clock());
  services.spell_checker = unowned(spell_checker);
  services.log = [&log](std::string_view line) { log.add(line); };
  platform::install_platform(std::move(services));
}

}  // namespace corvane::testing
