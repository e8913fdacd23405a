// Scripted privacy permissions for tests: the current state of each permission, what the
// simulated user answers to each request or prompt, and the order of every call made. A prompt
// whose answer arrives later than the re-reading (as on a system whose prompt does not wait) is
// modelled by an answer that leaves the permission missing. Thread-safe.
#pragma once

#include <vector>

#include "base/mutex.hpp"
#include "platform/system_permissions.hpp"

namespace corvane::platform {

class SimSystemPermissions : public SystemPermissions {
 public:
  struct State {
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool accessibility = true;
    bool input_monitoring = true;
  };
  // The state each request leaves behind.
  struct Answers {
    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool accessibility = false;
    bool input_monitoring = false;
  };
  enum class Call {
    microphone_authorization,
    request_microphone_access,
    accessibility_trusted,
    prompt_for_accessibility,
    input_monitoring_granted,
    request_input_monitoring,
  };

  SimSystemPermissions() = default;
  explicit SimSystemPermissions(State state) : state_(state) {}
  SimSystemPermissions(State state, Answers answers) : state_(state), answers_(answers) {}

  MicrophoneAuthorization microphone_authorization() override;
  void request_microphone_access() override;
  bool accessibility_trusted() override;
  void prompt_for_accessibility() override;
  bool input_monitoring_granted() override;
  void request_input_monitoring() override;

  void set_state(State state);
  std::vector<Call> calls() const;
  // The requests and prompts only, in order (what the user would have seen).
  std::vector<Call> requests() const;

 private:
  void record(Call call) REQUIRES(mutex_);
  mutable Mutex mutex_;
  State state_ GUARDED_BY(mutex_);
  Answers answers_ GUARDED_BY(mutex_);
  std::vector<Call> calls_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
