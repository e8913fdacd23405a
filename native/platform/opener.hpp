// Leading the user to the desktop's own settings for something the application needs: the sound
// settings (a microphone, the system's audio), the accessibility setting, the keyboard access.
//
// open_settings() opens, or turns on, what this desktop has for the pane and answers what it
// did: a settings window was started, or a desktop setting was switched on (no window opens),
// which the pages say in those words. Success means it happened: the started program did not end
// at once with an error, the desktop's service answered the activation, the setting read back as
// on. It fails when the desktop has nothing for the pane (no settings program, no setting to turn
// on) or when what it tried did not happen, with a sentence saying why; the pages tell the two
// apart, since reporting success for a pane that never appeared would leave the user waiting for
// it. Safe to call from any thread; it may block its thread while a program starts (about a
// second). Objects are not copyable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace corvane::platform {

enum class SettingsPane { sound, accessibility, input_monitoring };

// What open_settings did.
enum class SettingsOpened {
  window,             // a settings program was started and is showing
  setting_turned_on,  // a desktop setting was switched on; nothing opens
};

enum class SettingsFailure {
  nothing_to_open,  // this desktop has no settings for the pane
  failed,           // it has them, but starting the program or changing the setting failed
};

struct SettingsError {
  SettingsFailure failure = SettingsFailure::failed;
  std::string reason;  // one sentence: what was tried and what happened
};

class Opener {
 public:
  Opener() = default;
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;
  virtual ~Opener();

  virtual expected<SettingsOpened, SettingsError> open_settings(SettingsPane pane) = 0;
};

}  // namespace corvane::platform
