/*
 * Plays scripted devices on a virtual clock. Opening a stream copies the matching device's script
 * into it, and start() turns that script into clock alarms counted from the moment of the call.
 * Each alarm passes samples or an error to the stream's callbacks, but only while the stream runs.
 * stop() leaves the alarms on the clock and clears the flag they check.
 */
#include "platform/sim/sim_audio_input.hpp"

namespace corvane::platform::sim {

class SimAudioInput::Stream final : public AudioInputStream {
 public:
  Stream(SimAudioInput& owner, SimDevice device, AudioDataCallback on_data,
         AudioErrorCallback on_error)
      : owner_(owner), device_(std::move(device)), state_(std::make_shared<State>()) {
    state_->on_data = std::move(on_data);
    state_->on_error = std::move(on_error);
  }
  ~Stream() override { stop(); }

  bool start() override {
    // A refused start leaves `started_` false, so a later stop() does not lower the running count.
    if (device_.start_fails) return false;
    state_->running.store(true);
    owner_.running_.fetch_add(1);
    started_ = true;
    auto t0 = owner_.clock_.now();
    // The alarms hold the shared state, not the stream, because they may come due after the stream
    // is destroyed.
    auto state = state_;
    for (const auto& block : device_.blocks) {
      owner_.clock_.add_alarm(t0 + block.at, [state, samples = block.samples] {
        if (state->running.load()) state->on_data(samples.data(), samples.size());
      });
    }
    if (device_.periodic_from) {
      // The end is excluded: from 0 until 100 with a period of 20 gives blocks at 0, 20, 40, 60
      // and 80. The period must be above zero for the loop to end.
      for (auto t = *device_.periodic_from; t < device_.periodic_until; t += device_.period) {
        owner_.clock_.add_alarm(t0 + t, [state, samples = device_.periodic_block] {
          if (state->running.load()) state->on_data(samples.data(), samples.size());
        });
      }
    }
    if (device_.removed_at) {
      owner_.clock_.add_alarm(t0 + *device_.removed_at, [state] {
        if (state->running.load()) state->on_error();
      });
    }
    return true;
  }

  void stop() override {
    // The destructor calls stop() too; this check keeps an explicit stop before it from lowering
    // the count twice.
    if (!started_) return;
    started_ = false;
    state_->running.store(false);
    owner_.running_.fetch_sub(1);
    if (device_.stop_takes.count() > 0) {
      // The stop is slow for whoever waits on it: let that wait begin before the time passes.
      owner_.clock_.wait_until_passive_waiter(std::chrono::seconds(5));
      owner_.clock_.advance_by(device_.stop_takes);
    }
  }

 private:
  struct State {
    std::atomic<bool> running{false};
    AudioDataCallback on_data;
    AudioErrorCallback on_error;
  };
  SimAudioInput& owner_;
  SimDevice device_;
  std::shared_ptr<State> state_;
  bool started_ = false;
};

void SimAudioInput::add_device(SimDevice device) {
  MutexLock l(mu_);
  devices_.push_back(std::move(device));
}

void SimAudioInput::set_default(std::optional<std::string> handle) {
  MutexLock l(mu_);
  default_ = std::move(handle);
}

void SimAudioInput::set_list_fails(bool fails) {
  MutexLock l(mu_);
  list_fails_ = fails;
}

std::optional<std::vector<AudioDevice>> SimAudioInput::devices() {
  MutexLock l(mu_);
  if (list_fails_) return std::nullopt;
  std::vector<AudioDevice> out;
  for (const auto& d : devices_) out.push_back(d.info);
  return out;
}

std::optional<AudioDevice> SimAudioInput::default_input_device() {
  MutexLock l(mu_);
  if (!default_) return std::nullopt;
  for (const auto& d : devices_) {
    if (d.info.handle == *default_) return d.info;
  }
  // A default whose handle matches no added device reads as no default.
  return std::nullopt;
}

std::optional<StreamFormat> SimAudioInput::input_format(const std::string& handle) {
  MutexLock l(mu_);
  for (const auto& d : devices_) {
    if (d.info.handle == handle) {
      if (!d.format_readable) return std::nullopt;
      return d.format;
    }
  }
  return std::nullopt;
}

std::unique_ptr<AudioInputStream> SimAudioInput::open_stream(const std::string& handle,
                                                             const StreamFormat&,
                                                             AudioDataCallback on_data,
                                                             AudioErrorCallback on_error) {
  MutexLock l(mu_);
  for (const auto& d : devices_) {
    if (d.info.handle != handle) continue;
    if (d.open_fails) return nullptr;
    opened_.fetch_add(1);
    last_opened_ = handle;
    // The stream gets its own copy of the device, so it needs neither `mu_` nor the list
    // afterwards.
    return std::make_unique<Stream>(*this, d, std::move(on_data), std::move(on_error));
  }
  return nullptr;
}

}  // namespace corvane::platform::sim
