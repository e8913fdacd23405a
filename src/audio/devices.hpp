// The input-device list and the microphone check of onboarding and settings.
//
// The list keeps, in the system's order, every device that offers input and whose uid and name
// can be read; is_default marks the system's default input. The check is an ordinary recorder
// session that keeps no samples, so its levels reach the pages like a dictation's.
//
// A check belongs to the window that started it: it ends when that window closes or reloads, or
// after kMicrophoneCheckLimit, so a page that went away cannot hold the microphone. Stopping a
// check never touches a dictation's session. Safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_context/app_handle.hpp"
#include "audio/recorder.hpp"
#include "base/mutex.hpp"
#include "base/record_description.hpp"

namespace corvane::audio {

struct InputDevice {
  std::string id;
  std::string name;
  bool is_default = false;
};
// The record's one description (base/record_description.hpp): its writer and its type at the
// command boundary are made from it.
inline auto describe_record(records::Type<InputDevice>) {
  using R = InputDevice;
  return records::record<R>("InputDevice", records::member("id", &R::id),
                            records::member("name", &R::name),
                            records::member("is_default", &R::is_default));
}

// Errors: microphone_denied when the list cannot be read, no_microphone when it holds no input.
expected<std::vector<InputDevice>, ErrorCode> list_audio_input_devices(platform::AudioInput& input);

inline constexpr std::chrono::seconds kMicrophoneCheckLimit{120};

class MicrophoneCheck {
 public:
  explicit MicrophoneCheck(AudioRecorder& recorder,
                           std::chrono::milliseconds limit = kMicrophoneCheckLimit);
  ~MicrophoneCheck();
  MicrophoneCheck(const MicrophoneCheck&) = delete;
  MicrophoneCheck& operator=(const MicrophoneCheck&) = delete;

  // Starts a check for `window`; the recorder's errors unchanged (busy, no_microphone,
  // microphone_denied).
  expected<void, ErrorCode> start(const std::string& window, std::optional<std::string> device_id);
  // Stops the running check; success when none runs.
  expected<void, ErrorCode> stop();
  // The window closed or reloaded: its check ends.
  void window_gone(const std::string& window);

 private:
  void watch_limit() EXCLUDES(mu_);
  AudioRecorder& recorder_;
  // The recorder's clock, taken at construction: the timer thread never touches the recorder
  // until a check runs.
  Clock& clock_;
  const std::chrono::milliseconds limit_;
  Mutex mu_;
  std::condition_variable cv_;
  std::optional<std::uint64_t> session_ GUARDED_BY(mu_);
  std::string window_ GUARDED_BY(mu_);
  // On the recorder's clock.
  Clock::Duration deadline_ GUARDED_BY(mu_){};
  bool ending_ GUARDED_BY(mu_) = false;
  std::jthread timer_;
};

// The body of list_audio_input_devices: the list of the application's audio input.
expected<std::vector<InputDevice>, ErrorCode> list_audio_input_devices_command(
    app_context::AppHandle& app);

// The bodies of start_microphone_check and stop_microphone_check. A call from no window starts a
// check that belongs to the window "" (one no window closes).
expected<void, ErrorCode> start_microphone_check(const std::optional<std::string>& caller_label,
                                                 MicrophoneCheck& check,
                                                 const std::optional<std::string>& device_id);
expected<void, ErrorCode> stop_microphone_check(MicrophoneCheck& check);

}  // namespace corvane::audio
