#include "platform/linux/pulse_meeting_audio.hpp"

#include <syslog.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/logind_wake_notice.hpp"
#include "platform/linux/pulse_connection.hpp"

namespace corvane::platform::linux_audio {
namespace {

constexpr std::size_t kMaxReadFrames = 8192;

struct SourceEntry {
  std::string name;
  std::string description;
  pa_sample_spec spec;
};

class PulseMeetingStream final : public MeetingAudioStream {
 public:
  PulseMeetingStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                     std::string device, MeetingAudioFormat format, MeetingAudioHandlers handlers,
                     std::int32_t failure_code)
      : connection_(std::move(connection)),
        stream_(stream),
        device_(std::move(device)),
        format_(format),
        handlers_(std::move(handlers)),
        failure_code_(failure_code) {}
  ~PulseMeetingStream() override { close(); }

  MeetingAudioFormat format() const override { return format_; }

  std::int32_t start() override {
    PulseMainloopLock lock(connection_->loop());
    if (!stream_) return failure_code_;
    pa_stream_set_state_callback(stream_, &PulseMeetingStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseMeetingStream::on_read, this);
    pa_stream_set_moved_callback(stream_, &PulseMeetingStream::on_moved, this);
    if (!connect_recording(stream_, device_)) return failure_code_;
    connected_ = true;
    if (!wait_until_ready(connection_->loop(), stream_)) return failure_code_;
    running_ = true;
    return 0;
  }

  MicrophoneConfiguration configuration() override {
    PulseMainloopLock lock(connection_->loop());
    MicrophoneConfiguration c;
    if (!stream_) return c;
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
    PulseMainloopLock lock(connection_->loop());
    // With the lock held no callback is running; once they are cleared none runs again.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    if (connected_) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    return true;
  }

 private:
  static void on_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    pa_stream_state_t state = pa_stream_get_state(s);
    // A source that goes away (its module unloaded, the device unplugged) fails the stream.
    if (self->running_ && !self->lost_ &&
        (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
      self->lost_ = true;
      self->handlers_.on_event(MeetingAudioEvent::device_alive_changed);
    }
    pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  }

  static void on_moved(pa_stream*, void* self_ptr) {
    static_cast<PulseMeetingStream*>(self_ptr)->handlers_.on_event(
        MeetingAudioEvent::configuration_changed);
  }

  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    const std::size_t frame = self->format_.bytes_per_frame();
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (no data) carries no samples; it is dropped like the data.
      if (data && bytes >= frame) {
        // Host times count back from now: the last frame read was captured a moment ago.
        Clock::Duration now = steady_clock().now();
        std::size_t frames = bytes / frame;
        const auto* at = static_cast<const unsigned char*>(data);
        for (std::size_t done = 0; done < frames;) {
          std::size_t n = std::min(kMaxReadFrames, frames - done);
          auto behind = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(
              static_cast<double>(frames - done) / self->format_.sample_rate));
          self->handlers_.on_buffer(at + done * frame, n * frame, now - behind);
          done += n;
        }
      }
      pa_stream_drop(s);
    }
  }

  const std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_;
  const std::string device_;
  const MeetingAudioFormat format_;
  const MeetingAudioHandlers handlers_;
  const std::int32_t failure_code_;
  // Touched with the mainloop lock held.
  bool connected_ = false;
  bool running_ = false;
  bool lost_ = false;
};

class LogindSleepWatch final : public SleepWatch {
 public:
  explicit LogindSleepWatch(std::unique_ptr<LogindSleepSignal> signal)
      : signal_(std::move(signal)) {}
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
    PulseMainloopLock lock(connection_->loop());
    pa_context* context = connection_->context();
    if (!context) return unexpected(kFailed);
    auto inputs = list_inputs(context);
    if (!inputs) return unexpected(kFailed);
    std::optional<std::size_t> chosen;
    if (device_id) {
      std::vector<MicrophoneCandidate> candidates;
      for (const auto& input : *inputs) candidates.push_back({input.name, input.description});
      chosen = resolve_microphone(candidates, *device_id);
    } else {
      // The default source counts only when it is one of the inputs.
      auto names = connection_->default_names(context);
      if (!names) return unexpected(kFailed);
      auto it = std::find_if(inputs->begin(), inputs->end(),
                             [&](const SourceEntry& e) { return e.name == names->source; });
      if (it != inputs->end()) chosen = static_cast<std::size_t>(it - inputs->begin());
    }
    if (!chosen) return unexpected(kFailed);
    const SourceEntry& source = (*inputs)[*chosen];
    return open_stream(context, "Corvane meeting capture", source.name, source.spec,
                       std::move(handlers), kFailed);
  }

  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_system_audio(
      MeetingAudioHandlers handlers) override {
    constexpr std::int32_t kFailed = 7;
    if (!connection_->loop()) return unexpected(kFailed);
    PulseMainloopLock lock(connection_->loop());
    pa_context* context = connection_->context();
    if (!context) return unexpected(kFailed);
    auto names = connection_->default_names(context);
    if (!names || names->sink.empty()) return unexpected(kFailed);
    struct Query {
      PulseConnection* connection = nullptr;
      std::string monitor;
      pa_sample_spec spec{};
      bool done = false;
    } q;
    q.connection = connection_.get();
    pa_operation* op = pa_context_get_sink_info_by_name(
        context, names->sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* p) {
          auto* query = static_cast<Query*>(p);
          if (eol == 0 && info) {
            if (info->monitor_source_name) query->monitor = info->monitor_source_name;
            query->spec = info->sample_spec;
          } else {
            query->done = true;
          }
          pa_threaded_mainloop_signal(query->connection->loop(), 0);
        },
        &q);
    if (!connection_->wait_for(op, q.done) || q.monitor.empty()) return unexpected(kFailed);
    return open_stream(context, "Corvane meeting system audio", q.monitor, q.spec,
                       std::move(handlers), kFailed);
  }

  std::unique_ptr<SleepWatch> watch_sleep(std::function<void()> on_sleep) override {
    auto signal = std::make_unique<LogindSleepSignal>();
    if (!signal->start([on_sleep = std::move(on_sleep)](bool going_to_sleep) {
          if (going_to_sleep) on_sleep();
        })) {
      return nullptr;
    }
    return std::make_unique<LogindSleepWatch>(std::move(signal));
  }

  void log(std::string_view level, std::string_view line) override {
    std::string text(line);
    syslog(level == "error" ? LOG_ERR : LOG_INFO, "notetaker-audio: %s", text.c_str());
  }

 private:
  // With the mainloop lock held: the sources that are not monitors, in the server's order.
  std::optional<std::vector<SourceEntry>> list_inputs(pa_context* context) {
    std::vector<SourceEntry> out;
    if (!connection_->for_each_source(context, [&out](const pa_source_info& info) {
          if (info.monitor_of_sink == PA_INVALID_INDEX)
            out.push_back({info.name, info.description ? info.description : "", info.sample_spec});
        }))
      return std::nullopt;
    return out;
  }

  // With the mainloop lock held: a stopped 32-bit float stream at the source's rate and channel
  // count.
  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_stream(
      pa_context* context, const char* stream_name, const std::string& device,
      const pa_sample_spec& source_spec, MeetingAudioHandlers handlers, std::int32_t code) {
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = source_spec.rate;
    spec.channels = source_spec.channels;
    if (!pa_sample_spec_valid(&spec)) return unexpected(code);
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(context, stream_name, &spec, &map);
    if (!stream) return unexpected(code);
    MeetingAudioFormat format{static_cast<double>(spec.rate), spec.channels};
    return std::unique_ptr<MeetingAudioStream>(std::make_unique<PulseMeetingStream>(
        connection_, stream, device, format, std::move(handlers), code));
  }

  const std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::shared_ptr<MeetingAudio> make_pulse_meeting_audio() {
  return std::make_shared<PulseMeetingAudio>();
}

}  // namespace corvane::platform::linux_audio
