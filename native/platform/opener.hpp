// Leading the user to the desktop's own settings for something the application needs: the sound
// settings (a microphone, the system's audio), the accessibility setting, the keyboard access.
//
// open_settings() opens, or turns on, what this desktop has for the pane and returns without
// waiting for the user. It fails when the desktop has nothing for the pane (no settings program,
// no setting to turn on), which the pages tell apart from a start that failed: reporting success
// for a pane that never appeared would leave the user waiting for it. Safe to call from any
// thread; it may block its thread while a program starts. Objects are not copyable.
#pragma once

#include <memory>
#include <string_view>

#include "base/expected.hpp"

namespace corvane::platform {

enum class SettingsPane { sound, accessibility, input_monitoring };

enum class SettingsFailure {
  nothing_to_open,  // this desktop has no settings for the pane
  failed,           // it has them, but starting the program or changing the setting failed
};

std::string_view settings_pane_name(SettingsPane pane);

class Opener {
 public:
  Opener() = default;
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;
  virtual ~Opener();

  virtual expected<void, SettingsFailure> open_settings(SettingsPane pane) = 0;
};

}  // namespace corvane::platform
