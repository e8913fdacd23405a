/*
 * Keeps a simulated permission state that the readers return and the request methods overwrite
 * with the scripted answers. Each of these six calls is logged under the same lock that covers its
 * read or change, so the log's order is the order in which the calls took effect. The setter and
 * the two log readers are not logged.
 */
#include "platform/sim/sim_system_permissions.hpp"

namespace corvane::platform {

void SimSystemPermissions::record(Call call) { calls_.push_back(call); }

MicrophoneAuthorization SimSystemPermissions::microphone_authorization() {
  MutexLock lock(mutex_);
  record(Call::microphone_authorization);
  return state_.microphone;
}

void SimSystemPermissions::request_microphone_access() {
  MutexLock lock(mutex_);
  record(Call::request_microphone_access);
  // The answer replaces whatever state was there, even one already decided.
  state_.microphone = answers_.microphone;
}

bool SimSystemPermissions::accessibility_trusted() {
  MutexLock lock(mutex_);
  record(Call::accessibility_trusted);
  return state_.accessibility;
}

void SimSystemPermissions::prompt_for_accessibility() {
  MutexLock lock(mutex_);
  record(Call::prompt_for_accessibility);
  // This can also take a permission away: with default State and Answers, accessibility starts
  // true and is false after one prompt.
  state_.accessibility = answers_.accessibility;
}

bool SimSystemPermissions::input_monitoring_granted() {
  MutexLock lock(mutex_);
  record(Call::input_monitoring_granted);
  return state_.input_monitoring;
}

void SimSystemPermissions::request_input_monitoring() {
  MutexLock lock(mutex_);
  record(Call::request_input_monitoring);
  state_.input_monitoring = answers_.input_monitoring;
}

// Replaces all three permissions at once; the scripted answers and the log stay as they are.
void SimSystemPermissions::set_state(State state) {
  MutexLock lock(mutex_);
  state_ = state;
}

std::vector<SimSystemPermissions::Call> SimSystemPermissions::calls() const {
  MutexLock lock(mutex_);
  return calls_;
}

std::vector<SimSystemPermissions::Call> SimSystemPermissions::requests() const {
  MutexLock lock(mutex_);
  std::vector<Call> out;
  for (Call c : calls_) {
    if (c == Call::request_microphone_access || c == Call::prompt_for_accessibility ||
        c == Call::request_input_monitoring) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace corvane::platform
