/*
 * Opens the two recordings of a meeting and passes on the login manager's sleep notices. Opening a
 * microphone lists the server's sources on the shared connection, picks one and returns a stream
 * that stays unconnected until start(); from then on mainloop callbacks hand audio and events to
 * the handlers. The picked source's name is kept for a system audio stream opened later, so the
 * microphone has to be opened first for its feed to be left out. Stream calls are made under the
 * mainloop lock, which callbacks already hold.
 */
#include "platform/linux/pulse_meeting_audio.hpp"

#include <syslog.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.hpp"
#include "platform/linux/logind_wake_notice.hpp"
#include "platform/linux/pulse_connection.hpp"
#include "platform/linux/pulse_system_audio.hpp"

namespace corvane::platform::linux_audio {
namespace {

constexpr std::size_t kMaxReadFrames = 8192;

// Copies of what the server reported, since the strings in a pa_source_info last only as long as
// its callback.
struct SourceEntry {
  std::string name;
  std::string description;
  pa_sample_spec spec;
};

// The microphone: one recording stream of one source, kept on it.
class PulseMicrophoneStream final : public MeetingAudioStream {
 public:
  // Takes over the caller's reference to the stream, which close() gives up.
  PulseMicrophoneStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                        std::string device, MeetingAudioFormat format,
                        MeetingAudioHandlers handlers)
      : connection_(std::move(connection)),
        stream_(stream),
        device_(std::move(device)),
        format_(format),
        handlers_(std::move(handlers)) {}
  ~PulseMicrophoneStream() override { close(); }

  MeetingAudioFormat format() const override { return format_; }

  std::int32_t start() override {
    constexpr std::int32_t kFailed = 6;
    PulseMainloopLock lock(mainloop());
    if (!stream_) return kFailed;
    // The callbacks are set before connecting, so that no state change or early audio is missed.
    pa_stream_set_state_callback(stream_, &PulseMicrophoneStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseMicrophoneStream::on_read, this);
    pa_stream_set_moved_callback(stream_, &PulseMicrophoneStream::on_moved, this);
    if (!connect_recording(stream_, device_)) return kFailed;
    if (!wait_until_ready(mainloop(), stream_)) return kFailed;
    // Set only once the stream is ready: a failure before that is returned by start() and not
    // reported as an event as well.
    running_ = true;
    return 0;
  }

  MicrophoneConfiguration configuration() override {
    PulseMainloopLock lock(mainloop());
    MicrophoneConfiguration c;
    if (!stream_) return c;
    // The device name and sample spec are known only for a connected stream, so anything short of
    // ready leaves them at their defaults.
    c.running = pa_stream_get_state(stream_) == PA_STREAM_READY;
    if (c.running) {
      if (const char* name = pa_stream_get_device_name(stream_)) c.device = name;
      const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
      c.format = {static_cast<double>(spec->rate), spec->channels};
    }
    return c;
  }

  bool close() override {
    if (!stream_) return true;
    PulseMainloopLock lock(mainloop());
    // With the lock held no callback is running; once they are cleared none runs again.
    end_recording(std::exchange(stream_, nullptr));
    return true;
  }

 private:
  pa_threaded_mainloop* loop() const { return connection_->loop(); }
  PulseMainloop& mainloop() const RETURN_CAPABILITY(connection_->mainloop()) {
    return connection_->mainloop();
  }

  static void on_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseMicrophoneStream*>(self_ptr);
    self->mainloop().held_by_callback();
    // Wakes a thread that waits on the mainloop for the stream's state to change, and so comes
    // before the early return below.
    pa_threaded_mainloop_signal(self->loop(), 0);
    pa_stream_state_t state = pa_stream_get_state(s);
    // A source that goes away (its module unloaded, the device unplugged) fails the stream.
    if (!self->running_ || self->lost_ ||
        (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)) {
      return;
    }
    // Keeps the loss to one event, even if the stream passes through both failed and terminated.
    self->lost_ = true;
    self->handlers_.on_event(MeetingAudioEvent::device_alive_changed);
  }

  static void on_moved(pa_stream*, void* self_ptr) {
    static_cast<PulseMicrophoneStream*>(self_ptr)->handlers_.on_event(
        MeetingAudioEvent::configuration_changed);
  }

  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseMicrophoneStream*>(self_ptr);
    self->mainloop().held_by_callback();
    const std::size_t frame = self->format_.bytes_per_frame();
    read_fragments(s, frame, [&](const void* data, std::size_t frames) {
      // Host times count back from now: the last frame read was captured a moment ago.
      Clock::Duration now = steady_clock().now();
      const auto* at = static_cast<const unsigned char*>(data);
      for (std::size_t done = 0; done < frames;) {
        std::size_t n = std::min(kMaxReadFrames, frames - done);
        // Each piece is dated by its first frame, counting all frames still to be handed on. With
        // 12,000 frames at 48,000 Hz, the first piece of 8,192 starts 250 ms before now, and the
        // remaining 3,808 start about 79 ms before now.
        auto behind = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(
            static_cast<double>(frames - done) / self->format_.sample_rate));
        self->handlers_.on_buffer(at + done * frame, n * frame, now - behind);
        done += n;
      }
    });
  }

  // Shared with the facility, so the mainloop outlives this stream even when the facility is
  // destroyed first.
  const std::shared_ptr<PulseConnection> connection_;
  // Null once closed.
  pa_stream* stream_;
  const std::string device_;
  const MeetingAudioFormat format_;
  const MeetingAudioHandlers handlers_;
  bool running_ GUARDED_BY(mainloop()) = false;
  bool lost_ GUARDED_BY(mainloop()) = false;
};

class LogindSleepWatch final : public SleepWatch {
 public:
  explicit LogindSleepWatch(std::unique_ptr<LogindSleepSignal> signal)
      : signal_(std::move(signal)) {}
  // Destroying the watch is what ends the notices.
  ~LogindSleepWatch() override { signal_->stop(); }

 private:
  std::unique_ptr<LogindSleepSignal> signal_;
};

class PulseMeetingAudio final : public MeetingAudio {
 public:
  PulseMeetingAudio() : connection_(std::make_shared<PulseConnection>("Corvane")) {}

  Clock& clock() override { return steady_clock(); }
  bool microphone_authorized() override { return true; }

  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_microphone(
      const std::optional<std::string>& device_id, MeetingAudioHandlers handlers) override {
    constexpr std::int32_t kFailed = 6;
    if (!connection_->loop()) return unexpected(kFailed);
    PulseMainloopLock lock(connection_->mainloop());
    pa_context* context = connection_->context();
    if (!context) return unexpected(kFailed);
    auto inputs = list_inputs(context);
    if (!inputs) return unexpected(kFailed);
    std::optional<std::size_t> chosen;
    if (device_id) {
      std::vector<MicrophoneCandidate> candidates;
      // Candidates keep the order of the inputs, because the index that comes back is used on the
      // input list.
      for (const auto& input : *inputs) candidates.push_back({input.name, input.description});
      chosen = resolve_microphone(candidates, *device_id);
    } else {
      // The default source counts only when it is one of the inputs.
      auto names = connection_->default_names(context);
      if (!names) return unexpected(kFailed);
      auto it = std::find_if(inputs->begin(), inputs->end(),
                             [&](const SourceEntry& e) { return e.name == names->source; });
      // When the default source is a monitor it is not in the list, so nothing is chosen and
      // opening fails instead of recording the output.
      if (it != inputs->end()) chosen = static_cast<std::size_t>(it - inputs->begin());
    }
    if (!chosen) return unexpected(kFailed);
    const SourceEntry& source = (*inputs)[*chosen];
    const MeetingAudioFormat format{static_cast<double>(source.spec.rate), source.spec.channels};
    pa_stream* stream =
        new_float_stream(context, "Corvane meeting capture", format.sample_rate, format.channels);
    if (!stream) return unexpected(kFailed);
    {
      // Noted on opening, whether or not the stream is started later. This lock is taken inside
      // the mainloop lock, so code holding it must not go on to take the mainloop lock.
      MutexLock names(microphone_mutex_);
      microphone_source_ = source.name;
    }
    return std::unique_ptr<MeetingAudioStream>(std::make_unique<PulseMicrophoneStream>(
        connection_, stream, source.name, format, std::move(handlers)));
  }

  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_system_audio(
      MeetingAudioHandlers handlers) override {
    constexpr std::int32_t kFailed = 7;
    // The stream follows the server's events, which a connection hands to one taker: it has a
    // connection of its own.
    auto connection = std::make_shared<PulseConnection>("Corvane");
    if (!connection->loop()) return unexpected(kFailed);
    MeetingAudioFormat format;
    {
      PulseMainloopLock lock(connection->mainloop());
      pa_context* context = connection->context();
      if (!context) return unexpected(kFailed);
      auto names = connection->default_names(context);
      if (!names || names->sink.empty()) return unexpected(kFailed);
      // The mix takes the default output's format; the server converts every other output's.
      struct Query {
        // The callback runs once with the sink and once more to end the answer. An unknown name
        // brings only the end, so done without found means there is no such sink.
        PulseConnection* connection = nullptr;
        pa_sample_spec spec{};
        bool found = false;
        bool done = false;
      } q;
      q.connection = connection.get();
      pa_operation* op = pa_context_get_sink_info_by_name(
          context, names->sink.c_str(),
          [](pa_context*, const pa_sink_info* info, int eol, void* p) {
            auto* query = static_cast<Query*>(p);
            if (eol == 0 && info) {
              query->spec = info->sample_spec;
              query->found = true;
            } else {
              query->done = true;
            }
            pa_threaded_mainloop_signal(query->connection->loop(), 0);
          },
          &q);
      if (!connection->wait_for(op, q.done) || !q.found) return unexpected(kFailed);
      pa_sample_spec spec = q.spec;
      // Only the sample format changes: a 16-bit stereo output at 44,100 Hz gives 32-bit float,
      // still stereo at 44,100 Hz.
      spec.format = PA_SAMPLE_FLOAT32LE;
      if (!pa_sample_spec_valid(&spec)) return unexpected(kFailed);
      format = {static_cast<double>(spec.rate), spec.channels};
    }
    std::string microphone;
    {
      MutexLock names(microphone_mutex_);
      // Copied now, so a microphone opened later does not change what this stream leaves out. The
      // name is empty when none was opened, and then no output is left out.
      microphone = microphone_source_;
    }
    return make_pulse_system_audio(std::move(connection), format, std::move(microphone),
                                   std::move(handlers));
  }

  std::unique_ptr<SleepWatch> watch_sleep(std::function<void()> on_sleep) override {
    auto signal = std::make_unique<LogindSleepSignal>();
    // The signal also comes on waking, with false, which is dropped here.
    if (!signal->start([on_sleep = std::move(on_sleep)](bool going_to_sleep) {
          if (going_to_sleep) on_sleep();
        })) {
      return nullptr;
    }
    return std::make_unique<LogindSleepWatch>(std::move(signal));
  }

  void log(std::string_view level, std::string_view line) override {
    // A string_view need not end in a null character, which %s relies on.
    std::string text(line);
    syslog(level == "error" ? LOG_ERR : LOG_INFO, "notetaker-audio: %s", text.c_str());
  }

 private:
  // The sources that are not monitors, in the server's order.
  std::optional<std::vector<SourceEntry>> list_inputs(pa_context* context)
      REQUIRES(connection_->mainloop()) {
    std::vector<SourceEntry> out;
    // A failed listing gives nullopt, while a server without inputs gives an empty list.
    if (!connection_->for_each_source(context, [&out](const pa_source_info& info) {
          if (info.monitor_of_sink == PA_INVALID_INDEX)
            out.push_back({info.name, info.description ? info.description : "", info.sample_spec});
        }))
      return std::nullopt;
    return out;
  }

  const std::shared_ptr<PulseConnection> connection_;
  // The source of the microphone opened last: the system audio leaves out what feeds it.
  Mutex microphone_mutex_;
  std::string microphone_source_ GUARDED_BY(microphone_mutex_);
};

}  // namespace

std::shared_ptr<MeetingAudio> make_pulse_meeting_audio() {
  return std::make_shared<PulseMeetingAudio>();
}

}  // namespace corvane::platform::linux_audio
