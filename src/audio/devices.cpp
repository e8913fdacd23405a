/*
 * Lists the usable input devices and runs the microphone check as a recorder session with a time
 * limit. Starting a check records its session and deadline under mu_ and wakes the timer thread,
 * which sleeps until a session exists and then until its deadline. session_ is the hand-over
 * point: whichever thread empties it under mu_ stops that recorder session, after letting go of
 * the lock.
 */
#include "audio/devices.hpp"

#include <functional>

#include "base/json_writer.hpp"

namespace corvane::audio {

expected<std::vector<InputDevice>, ErrorCode> list_audio_input_devices(
    platform::AudioInput& input) {
  std::optional<std::string> default_id;
  // When the default device or its uid cannot be read, the list is still built, with no entry
  // marked as default.
  if (auto d = input.default_input_device(); d && d->uid) {
    default_id = std::string(platform::kInputDeviceIdPrefix) + *d->uid;
  }
  auto devices = input.devices();
  if (!devices) return unexpected(ErrorCode::microphone_denied);
  std::vector<InputDevice> out;
  for (const auto& d : *devices) {
    if (!d.has_input || !d.uid || !d.name) continue;
    std::string id = std::string(platform::kInputDeviceIdPrefix) + *d.uid;
    bool is_default = default_id && *default_id == id;
    out.push_back(InputDevice{std::move(id), *d.name, is_default});
  }
  if (out.empty()) return unexpected(ErrorCode::no_microphone);
  return out;
}

MicrophoneCheck::MicrophoneCheck(AudioRecorder& recorder, std::chrono::milliseconds limit)
    : recorder_(recorder),
      clock_(recorder.clock()),
      limit_(limit),
      timer_([this] { watch_limit(); }) {}

MicrophoneCheck::~MicrophoneCheck() {
  {
    MutexLock l(mu_);
    ending_ = true;
  }
  // The timer must be woken and joined before the last stop(), because it uses the mutex, the
  // condition variable and the recorder.
  cv_.notify_all();
  timer_.join();
  (void)stop();
}

expected<void, ErrorCode> MicrophoneCheck::start(const std::string& window,
                                                 std::optional<std::string> device_id) {
  auto id =
      start_capture_thread(recorder_, std::move(device_id), CaptureOptions{.keep_samples = false});
  // A refused start returns before the fields change, so a check already running keeps its window
  // and deadline.
  if (!id) return unexpected(id.error());
  {
    MutexLock l(mu_);
    session_ = *id;
    window_ = window;
    deadline_ = clock_.now() + limit_;
  }
  cv_.notify_all();
  return {};
}

expected<void, ErrorCode> MicrophoneCheck::stop() {
  std::optional<std::uint64_t> session;
  {
    MutexLock l(mu_);
    // Taking the id out under the lock means a stop() racing with the timer finds nothing and
    // succeeds.
    session = std::exchange(session_, std::nullopt);
  }
  if (!session) return {};
  return stop_recorder_session(recorder_, *session);
}

void MicrophoneCheck::window_gone(const std::string& window) {
  {
    MutexLock l(mu_);
    if (!session_ || window_ != window) return;
  }
  (void)stop();
}

void MicrophoneCheck::watch_limit() {
  MutexLock l(mu_);
  while (!ending_) {
    if (!session_) {
      l.wait(cv_, [&]() REQUIRES(mu_) { return ending_ || session_.has_value(); });
      continue;
    }
    // The copy lets the wait notice a newer check: with a 120 s limit, one started at 10 s ends at
    // 130 s, but a restart at 50 s moves the deadline to 170 s and sends the loop round again.
    const Clock::Duration deadline = deadline_;
    const std::function<bool()> changed = [&]() REQUIRES(mu_) {
      return ending_ || !session_ || deadline_ != deadline;
    };
    if (clock_.wait_until(l, cv_, deadline, changed, false)) continue;
    auto session = std::exchange(session_, std::nullopt);
    l.unlock();
    if (session) (void)stop_recorder_session(recorder_, *session);
    l.lock();
  }
}

expected<std::vector<InputDevice>, ErrorCode> list_audio_input_devices_command(
    app_context::AppHandle& app) {
  return list_audio_input_devices(*app.platform.audio_input);
}

expected<void, ErrorCode> start_microphone_check(const std::optional<std::string>& caller_label,
                                                 MicrophoneCheck& check,
                                                 const std::optional<std::string>& device_id) {
  return check.start(caller_label.value_or(""), device_id);
}

expected<void, ErrorCode> stop_microphone_check(MicrophoneCheck& check) { return check.stop(); }

}  // namespace corvane::audio
