// The system's privacy permissions that dictation needs: the microphone (to record),
// accessibility (to insert text into other applications and watch the user's edit of it) and
// input monitoring (to listen to the keyboard for the function-key shortcut).
//
// The readers are plain synchronous questions that never fail and never show anything; the
// request methods ask the system (which may show its own prompt). Every method may be called
// from any thread. Objects are not copyable.
#pragma once

#include <memory>

namespace corvane::platform {

enum class MicrophoneAuthorization { not_determined, restricted, denied, authorized };

class SystemPermissions {
 public:
  SystemPermissions() = default;
  SystemPermissions(const SystemPermissions&) = delete;
  SystemPermissions& operator=(const SystemPermissions&) = delete;
  virtual ~SystemPermissions();

  // Whether the application may record from the microphone.
  virtual MicrophoneAuthorization microphone_authorization() = 0;
  // Asks the user for microphone access and blocks until the answer is in (which is not
  // reported: read microphone_authorization() afterwards). Meant for not_determined only.
  virtual void request_microphone_access() = 0;

  // Whether the application may use the accessibility interface.
  virtual bool accessibility_trusted() = 0;
  // Shows the system's prompt for accessibility access where the system has one; does not wait
  // for the user's answer.
  virtual void prompt_for_accessibility() = 0;

  // Whether the application may listen to keyboard events.
  virtual bool input_monitoring_granted() = 0;
  // Asks the system for input monitoring access where it can be asked for; may return before
  // the user answered.
  virtual void request_input_monitoring() = 0;
};

}  // namespace corvane::platform
