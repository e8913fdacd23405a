/*
 * Plays a scripted microphone and system-audio capture: opening a source builds a Core that the
 * returned stream and the shared State both hold, and the test's calls find their target through
 * State's list. The script is read at each call, so replacing it changes how open streams answer
 * later starts and closes, while their format and device stay as opened. State's mu guards the
 * data for short moments, and separate delivery locks span the handler calls. Where both are
 * needed the delivery lock is taken first, and mu is released before a handler runs.
 */
#include "platform/sim/sim_meeting_audio.hpp"

#include <utility>

#include "base/mutex.hpp"

namespace corvane::platform::sim {

// One stream as the test drives it; shared by the stream object and the state, so a delivery
// keeps it alive while it runs.
struct SimMeetingAudio::Core {
  SimMeetingSource source;
  MeetingAudioFormat format;
  std::optional<std::string> device;
  MeetingAudioHandlers handlers;
  // Held while a handler runs and while the stream closes, so that close() returns only after a
  // delivery in progress.
  Mutex delivery;
  // Guarded by the state's mutex.
  bool started = false;
  // Set only by a close that succeeds; a failed close leaves the stream open and listed.
  bool closed = false;
};

struct SimMeetingAudio::State {
  Mutex mu;
  SimMeetingAudioScript script GUARDED_BY(mu);
  std::optional<std::string> opened_microphone GUARDED_BY(mu);
  std::optional<MicrophoneConfiguration> configuration GUARDED_BY(mu);
  // The open streams in opening order, and the sleep handlers of the live watches.
  std::vector<std::shared_ptr<Core>> streams GUARDED_BY(mu);
  // The shared pointers give each handler an identity, as std::function values can't be compared
  // with each other; a watch erases exactly its own.
  std::vector<std::shared_ptr<std::function<void()>>> watches GUARDED_BY(mu);
  // Held while sleep handlers run, so that a watch ends only after a call in progress.
  Mutex sleep_delivery;
  std::vector<std::pair<std::string, std::string>> log GUARDED_BY(mu);
};

class SimMeetingAudio::Stream final : public MeetingAudioStream {
 public:
  Stream(std::shared_ptr<State> state, std::shared_ptr<Core> core)
      : state_(std::move(state)), core_(std::move(core)) {}

  ~Stream() override {
    MutexLock lock(state_->mu);
    // Finds nothing after a successful close, which has already taken the core off the list.
    std::erase(state_->streams, core_);
  }

  MeetingAudioFormat format() const override { return core_->format; }

  std::int32_t start() override {
    MutexLock lock(state_->mu);
    std::int32_t code = core_->source == SimMeetingSource::microphone
                            ? state_->script.microphone_start_code
                            : state_->script.system_start_code;
    // A non-zero code leaves the flag alone, so a stream whose first start fails gets no buffers,
    // though event() still reaches it.
    if (code == 0) core_->started = true;
    return code;
  }

  MicrophoneConfiguration configuration() override {
    MutexLock lock(state_->mu);
    // What the test set wins over the stream's own state until the next successful microphone open
    // clears it.
    if (state_->configuration) return *state_->configuration;
    return MicrophoneConfiguration{core_->started, core_->device, core_->format};
  }

  bool close() override {
    // Taken before mu: a running handler may call something that needs mu, such as log(), and
    // waiting for it with mu held would deadlock.
    MutexLock delivery(core_->delivery);
    MutexLock lock(state_->mu);
    int& failures = core_->source == SimMeetingSource::microphone
                        ? state_->script.microphone_close_failures
                        : state_->script.system_close_failures;
    // The count lives in the script and is used up by the closes. With 2 set, the first close
    // leaves 1 and the second 0, both answering false, and the third succeeds.
    if (failures > 0) {
      --failures;
      return false;
    }
    core_->started = false;
    core_->closed = true;
    std::erase(state_->streams, core_);
    return true;
  }

 private:
  const std::shared_ptr<State> state_;
  const std::shared_ptr<Core> core_;
};

class SimMeetingAudio::Watch final : public SleepWatch {
 public:
  Watch(std::shared_ptr<State> state, std::shared_ptr<std::function<void()>> handler)
      : state_(std::move(state)), handler_(std::move(handler)) {}
  ~Watch() override {
    // Waits for a sleep() in progress, which calls handlers from a copy of the list and could
    // otherwise still call this one after the watch has ended.
    MutexLock delivery(state_->sleep_delivery);
    MutexLock lock(state_->mu);
    std::erase(state_->watches, handler_);
  }

 private:
  const std::shared_ptr<State> state_;
  const std::shared_ptr<std::function<void()>> handler_;
};

SimMeetingAudio::SimMeetingAudio(Clock& clock, SimMeetingAudioScript script)
    : clock_(clock), state_(std::make_shared<State>()) {
  state_->script = std::move(script);
}

SimMeetingAudio::~SimMeetingAudio() = default;

void SimMeetingAudio::set_script(SimMeetingAudioScript script) {
  MutexLock lock(state_->mu);
  state_->script = std::move(script);
}

bool SimMeetingAudio::microphone_authorized() {
  MutexLock lock(state_->mu);
  return state_->script.authorized;
}

expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> SimMeetingAudio::open_microphone(
    const std::optional<std::string>& device_id, MeetingAudioHandlers handlers) {
  MutexLock lock(state_->mu);
  const auto& inputs = state_->script.inputs;
  std::optional<std::size_t> chosen =
      device_id ? resolve_microphone(inputs, *device_id) : state_->script.default_input;
  // The range check also covers a default_input beyond the list: with one input, position 1 fails
  // just as having no default does.
  if (!chosen || *chosen >= inputs.size()) return unexpected(std::int32_t{6});
  const auto& input = inputs[*chosen];
  state_->opened_microphone = input.uid ? input.uid : input.name;
  auto core = std::make_shared<Core>();
  core->source = SimMeetingSource::microphone;
  core->format = state_->script.microphone_format;
  core->device = state_->opened_microphone;
  core->handlers = std::move(handlers);
  state_->streams.push_back(core);
  // A configuration set for an earlier stream must not answer for this one, so a test sets its own
  // after the open.
  state_->configuration.reset();
  return std::unique_ptr<MeetingAudioStream>(std::make_unique<Stream>(state_, std::move(core)));
}

expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> SimMeetingAudio::open_system_audio(
    MeetingAudioHandlers handlers) {
  MutexLock lock(state_->mu);
  // A failed open returns before a core is made, so the handlers are never kept and open_streams()
  // doesn't change.
  if (state_->script.system_open_code != 0) return unexpected(state_->script.system_open_code);
  auto core = std::make_shared<Core>();
  core->source = SimMeetingSource::system_audio;
  core->format = state_->script.system_format;
  core->device = "default.monitor";
  core->handlers = std::move(handlers);
  state_->streams.push_back(core);
  return std::unique_ptr<MeetingAudioStream>(std::make_unique<Stream>(state_, std::move(core)));
}

std::unique_ptr<SleepWatch> SimMeetingAudio::watch_sleep(std::function<void()> on_sleep) {
  MutexLock lock(state_->mu);
  // Null tells the caller that sleep can't be watched.
  if (!state_->script.sleep_watchable) return nullptr;
  auto handler = std::make_shared<std::function<void()>>(std::move(on_sleep));
  state_->watches.push_back(handler);
  return std::make_unique<Watch>(state_, std::move(handler));
}

void SimMeetingAudio::log(std::string_view level, std::string_view line) {
  MutexLock lock(state_->mu);
  state_->log.emplace_back(std::string(level), std::string(line));
}

bool SimMeetingAudio::deliver(SimMeetingSource source, const void* data, std::size_t bytes,
                              Clock::Duration host_time) {
  std::shared_ptr<Core> target;
  {
    MutexLock lock(state_->mu);
    // The loop doesn't stop at a match, so with two started streams of one source the one opened
    // later gets the buffer.
    for (const auto& core : state_->streams) {
      if (core->source == source && core->started) target = core;
    }
  }
  if (!target) return false;
  MutexLock delivery(target->delivery);
  {
    // The stream may have closed while this call waited for the delivery lock, so the flag is read
    // again. The block then frees mu, which lets the handler call back into log() or
    // configuration().
    MutexLock lock(state_->mu);
    if (!target->started) return false;
  }
  target->handlers.on_buffer(data, bytes, host_time);
  return true;
}

bool SimMeetingAudio::event(SimMeetingSource source, MeetingAudioEvent event) {
  std::shared_ptr<Core> target;
  {
    MutexLock lock(state_->mu);
    for (const auto& core : state_->streams) {
      // Unlike a buffer, an event needs only an open stream, started or not, which is why the
      // second check below reads closed instead of started.
      if (core->source == source) target = core;
    }
  }
  if (!target) return false;
  MutexLock delivery(target->delivery);
  {
    MutexLock lock(state_->mu);
    if (target->closed) return false;
  }
  target->handlers.on_event(event);
  return true;
}

int SimMeetingAudio::sleep() {
  // Held across all the handlers, while mu is held only for the copy, so handlers may use calls
  // that need mu.
  MutexLock delivery(state_->sleep_delivery);
  std::vector<std::shared_ptr<std::function<void()>>> watches;
  {
    MutexLock lock(state_->mu);
    watches = state_->watches;
  }
  for (const auto& handler : watches) (*handler)();
  return static_cast<int>(watches.size());
}

void SimMeetingAudio::set_microphone_configuration(MicrophoneConfiguration configuration) {
  MutexLock lock(state_->mu);
  state_->configuration = std::move(configuration);
}

std::optional<std::string> SimMeetingAudio::opened_microphone() {
  MutexLock lock(state_->mu);
  return state_->opened_microphone;
}

int SimMeetingAudio::open_streams() {
  MutexLock lock(state_->mu);
  return static_cast<int>(state_->streams.size());
}

bool SimMeetingAudio::started(SimMeetingSource source) {
  MutexLock lock(state_->mu);
  for (const auto& core : state_->streams) {
    if (core->source == source && core->started) return true;
  }
  return false;
}

std::vector<std::string> SimMeetingAudio::log_lines() {
  MutexLock lock(state_->mu);
  std::vector<std::string> lines;
  for (const auto& [level, line] : state_->log) lines.push_back(line);
  return lines;
}

std::vector<std::string> SimMeetingAudio::error_lines() {
  MutexLock lock(state_->mu);
  std::vector<std::string> lines;
  for (const auto& [level, line] : state_->log) {
    if (level == "error") lines.push_back(line);
  }
  return lines;
}

}  // namespace corvane::platform::sim
