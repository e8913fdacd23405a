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

// With the mainloop lock held: a new stream named `name` of 32-bit float samples at `format`;
// null when the format is not one the server takes.
pa_stream* new_float_stream(pa_context* context, const char* name,
                            const MeetingAudioFormat& format) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<std::uint32_t>(format.sample_rate);
  spec.channels = static_cast<std::uint8_t>(format.channels);
  if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) return nullptr;
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  return pa_stream_new(context, name, &spec, &map);
}

// How long a system-audio stream whose output went away waits for the server to name another
// default output before it ends: the session manager picks the next output a moment after the
// old one is gone.
constexpr pa_usec_t kOutputChangeGrace = 2 * PA_USEC_PER_SEC;

class PulseMeetingStream final : public MeetingAudioStream {
 public:
  // A stream of `device` on `connection`, named `name`. A stream that follows the default output
  // records the default sink's monitor and moves to the new default's monitor whenever the
  // server names another default sink; it must have a connection of its own, whose server
  // events it takes.
  PulseMeetingStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                     std::string name, std::string device, MeetingAudioFormat format,
                     MeetingAudioHandlers handlers, std::int32_t failure_code,
                     bool follows_default_output)
      : connection_(std::move(connection)),
        stream_(stream),
        name_(std::move(name)),
        device_(std::move(device)),
        format_(format),
        handlers_(std::move(handlers)),
        failure_code_(failure_code),
        follows_default_output_(follows_default_output) {}
  ~PulseMeetingStream() override { close(); }

  MeetingAudioFormat format() const override { return format_; }

  std::int32_t start() override {
    PulseMainloopLock lock(mainloop());
    if (!stream_) return failure_code_;
    attach(stream_);
    if (!connect_recording(stream_, device_)) return failure_code_;
    connected_ = true;
    if (!wait_until_ready(mainloop(), stream_)) return failure_code_;
    running_ = true;
    if (follows_default_output_) {
      // Kept apart from the stream: a stream that failed no longer knows its context.
      context_ = pa_context_ref(pa_stream_get_context(stream_));
      watch_default_output();
    }
    return 0;
  }

  MicrophoneConfiguration configuration() override {
    PulseMainloopLock lock(mainloop());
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
    PulseMainloopLock lock(mainloop());
    // With the lock held no callback is running; once they are cleared none runs again.
    stop_following();
    release(stream_, connected_);
    stream_ = nullptr;
    return true;
  }

 private:
  pa_threaded_mainloop* loop() const { return connection_->loop(); }
  PulseMainloop& mainloop() const RETURN_CAPABILITY(connection_->mainloop()) {
    return connection_->mainloop();
  }

  void attach(pa_stream* s) {
    pa_stream_set_state_callback(s, &PulseMeetingStream::on_state, this);
    pa_stream_set_read_callback(s, &PulseMeetingStream::on_read, this);
    pa_stream_set_moved_callback(s, &PulseMeetingStream::on_moved, this);
  }

  static void release(pa_stream* s, bool connected) {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_moved_callback(s, nullptr, nullptr);
    if (connected) pa_stream_disconnect(s);
    pa_stream_unref(s);
  }

  static void on_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    self->mainloop().held_by_callback();
    pa_threaded_mainloop_signal(self->loop(), 0);
    pa_stream_state_t state = pa_stream_get_state(s);
    if (s == self->next_) {
      if (state == PA_STREAM_READY) {
        self->take_next();
      } else if (!PA_STREAM_IS_GOOD(state)) {
        self->next_failed();
      }
      return;
    }
    // A source that goes away (its module unloaded, the device unplugged) fails the stream.
    if (s != self->stream_ || !self->running_ || self->lost_ ||
        (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)) {
      return;
    }
    if (self->follows_default_output_) {
      // The output that played went away: record the one the server plays on now.
      self->current_failed_ = true;
      self->check_default_output();
    } else {
      self->report_lost();
    }
  }

  static void on_moved(pa_stream*, void* self_ptr) {
    static_cast<PulseMeetingStream*>(self_ptr)->handlers_.on_event(
        MeetingAudioEvent::configuration_changed);
  }

  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    self->mainloop().held_by_callback();
    const std::size_t frame = self->format_.bytes_per_frame();
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (no data) carries no samples; it is dropped like the data. So is what a stream
      // that is not (yet) the recorded one delivers.
      if (data && bytes >= frame && s == self->stream_) {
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

  void report_lost() REQUIRES(mainloop()) {
    if (lost_) return;
    lost_ = true;
    stop_following();
    handlers_.on_event(MeetingAudioEvent::device_alive_changed);
  }

  // Following the default output: on the mainloop thread or in start() and close().

  void watch_default_output() REQUIRES(mainloop()) {
    pa_context_set_subscribe_callback(context_, &PulseMeetingStream::on_server_event, this);
    if (pa_operation* op =
            pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
    // The default may have changed between the opening and now.
    check_default_output();
  }

  static void on_server_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                              void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    self->mainloop().held_by_callback();
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
      self->check_default_output();
  }

  // Asks the server for its default sink's monitor, then follows it; one question at a time,
  // asked again when something changed meanwhile.
  void check_default_output() REQUIRES(mainloop()) {
    if (lost_) return;
    if (query_) {
      ask_again_ = true;
      return;
    }
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return report_lost();
    default_monitor_.clear();
    query_ = pa_context_get_server_info(context_, &PulseMeetingStream::on_server_info, this);
    if (!query_) follow(std::nullopt);
  }

  static void on_server_info(pa_context* c, const pa_server_info* info, void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    self->mainloop().held_by_callback();
    self->end_query();
    if (!info || !info->default_sink_name || !*info->default_sink_name)
      return self->follow(std::nullopt);
    self->query_ = pa_context_get_sink_info_by_name(c, info->default_sink_name,
                                                    &PulseMeetingStream::on_sink_info, self);
    if (!self->query_) self->follow(std::nullopt);
  }

  static void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    self->mainloop().held_by_callback();
    if (eol == 0) {
      if (info && info->monitor_source_name) self->default_monitor_ = info->monitor_source_name;
      return;
    }
    self->end_query();
    if (eol > 0 && !self->default_monitor_.empty()) {
      self->follow(self->default_monitor_);
    } else {
      self->follow(std::nullopt);
    }
  }

  void end_query() REQUIRES(mainloop()) {
    if (!query_) return;
    pa_operation_unref(query_);
    query_ = nullptr;
  }

  // `monitor`: the default sink's monitor, nothing when the server names no default sink.
  void follow(const std::optional<std::string>& monitor) REQUIRES(mainloop()) {
    if (monitor && (*monitor != device_ || current_failed_)) {
      if (!next_ || next_device_ != *monitor) connect_next(*monitor);
    } else if (monitor) {
      // The default is back on the recorded output: a move under way is not needed.
      drop_next();
    }
    if (lost_) return;
    if (current_failed_ && !next_) wait_for_another_output();
    if (ask_again_) {
      ask_again_ = false;
      check_default_output();
    }
  }

  void connect_next(const std::string& monitor) REQUIRES(mainloop()) {
    drop_next();
    // The same format as before, whatever the new output's own: the server converts.
    pa_stream* s = new_float_stream(context_, name_.c_str(), format_);
    if (!s) return next_failed();
    attach(s);
    if (!connect_recording(s, monitor)) {
      release(s, false);
      return next_failed();
    }
    next_ = s;
    next_device_ = monitor;
  }

  void drop_next() REQUIRES(mainloop()) {
    if (!next_) return;
    if (pa_stream_get_state(next_) == PA_STREAM_CREATING) {
      // The server is still making it, and a stream can only be disconnected once it exists:
      // it is ended when it does, keeping this reference until then, and delivers nothing.
      pa_stream_set_read_callback(next_, nullptr, nullptr);
      pa_stream_set_moved_callback(next_, nullptr, nullptr);
      pa_stream_set_state_callback(
          next_,
          [](pa_stream* s, void*) {
            pa_stream_state_t state = pa_stream_get_state(s);
            if (state == PA_STREAM_READY) {
              pa_stream_disconnect(s);
            } else if (!PA_STREAM_IS_GOOD(state)) {
              pa_stream_set_state_callback(s, nullptr, nullptr);
              pa_stream_unref(s);
            }
          },
          nullptr);
    } else {
      release(next_, true);
    }
    next_ = nullptr;
    next_device_.clear();
  }

  // The stream on the new default's monitor records: it takes the old one's place.
  void take_next() REQUIRES(mainloop()) {
    release(stream_, connected_);
    stream_ = std::exchange(next_, nullptr);
    device_ = std::exchange(next_device_, {});
    connected_ = true;
    current_failed_ = false;
    end_grace();
  }

  void next_failed() REQUIRES(mainloop()) {
    drop_next();
    if (current_failed_) {
      // The output is still on its way; the server names it a moment later.
      wait_for_another_output();
    } else {
      // Sound goes to an output that cannot be recorded: end rather than record the old one's
      // silence.
      report_lost();
    }
  }

  void wait_for_another_output() REQUIRES(mainloop()) {
    if (grace_) return;
    grace_ = pa_context_rttime_new(context_, pa_rtclock_now() + kOutputChangeGrace,
                                   &PulseMeetingStream::on_grace_over, this);
    if (!grace_) report_lost();
  }

  static void on_grace_over(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                            void* self_ptr) {
    auto* self = static_cast<PulseMeetingStream*>(self_ptr);
    self->mainloop().held_by_callback();
    self->end_grace();
    if (self->current_failed_ && !self->next_) self->report_lost();
  }

  void end_grace() REQUIRES(mainloop()) {
    if (!grace_) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop());
    api->time_free(grace_);
    grace_ = nullptr;
  }

  void stop_following() REQUIRES(mainloop()) {
    if (!context_) return;
    if (query_) {
      pa_operation_cancel(query_);
      end_query();
    }
    end_grace();
    drop_next();
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_unref(std::exchange(context_, nullptr));
  }

  const std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_;
  const std::string name_;
  // The source stream_ records.
  std::string device_;
  const MeetingAudioFormat format_;
  const MeetingAudioHandlers handlers_;
  const std::int32_t failure_code_;
  const bool follows_default_output_;
  bool connected_ GUARDED_BY(mainloop()) = false;
  bool running_ GUARDED_BY(mainloop()) = false;
  bool lost_ GUARDED_BY(mainloop()) = false;
  // Following the default output: the connection's context; stream_ failed; the stream being
  // connected to the new default's monitor; the question to the server under way and whether to ask
  // again after it; the wait for another output after stream_ failed.
  pa_context* context_ GUARDED_BY(mainloop()) = nullptr;
  bool current_failed_ GUARDED_BY(mainloop()) = false;
  pa_stream* next_ GUARDED_BY(mainloop()) = nullptr;
  std::string next_device_ GUARDED_BY(mainloop());
  pa_operation* query_ GUARDED_BY(mainloop()) = nullptr;
  bool ask_again_ GUARDED_BY(mainloop()) = false;
  std::string default_monitor_ GUARDED_BY(mainloop());
  pa_time_event* grace_ GUARDED_BY(mainloop()) = nullptr;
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
    PulseMainloopLock lock(connection_->mainloop());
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
    return open_stream(connection_, "Corvane meeting capture", source.name, source.spec,
                       std::move(handlers), kFailed, false);
  }

  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_system_audio(
      MeetingAudioHandlers handlers) override {
    constexpr std::int32_t kFailed = 7;
    // The stream follows the default output by the server's events, which a connection hands
    // to one taker: it has a connection of its own.
    auto connection = std::make_shared<PulseConnection>("Corvane");
    if (!connection->loop()) return unexpected(kFailed);
    PulseMainloopLock lock(connection->mainloop());
    pa_context* context = connection->context();
    if (!context) return unexpected(kFailed);
    auto names = connection->default_names(context);
    if (!names || names->sink.empty()) return unexpected(kFailed);
    struct Query {
      PulseConnection* connection = nullptr;
      std::string monitor;
      pa_sample_spec spec{};
      bool done = false;
    } q;
    q.connection = connection.get();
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
    if (!connection->wait_for(op, q.done) || q.monitor.empty()) return unexpected(kFailed);
    return open_stream(connection, "Corvane meeting system audio", q.monitor, q.spec,
                       std::move(handlers), kFailed, true);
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
  // The sources that are not monitors, in the server's order.
  std::optional<std::vector<SourceEntry>> list_inputs(pa_context* context)
      REQUIRES(connection_->mainloop()) {
    std::vector<SourceEntry> out;
    if (!connection_->for_each_source(context, [&out](const pa_source_info& info) {
          if (info.monitor_of_sink == PA_INVALID_INDEX)
            out.push_back({info.name, info.description ? info.description : "", info.sample_spec});
        }))
      return std::nullopt;
    return out;
  }

  // A stopped 32-bit float stream at the source's rate and channel count, on `connection`.
  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_stream(
      const std::shared_ptr<PulseConnection>& connection, const char* stream_name,
      const std::string& device, const pa_sample_spec& source_spec, MeetingAudioHandlers handlers,
      std::int32_t code, bool follows_default_output) REQUIRES(connection->mainloop()) {
    MeetingAudioFormat format{static_cast<double>(source_spec.rate), source_spec.channels};
    pa_stream* stream = new_float_stream(connection->context(), stream_name, format);
    if (!stream) return unexpected(code);
    return std::unique_ptr<MeetingAudioStream>(
        std::make_unique<PulseMeetingStream>(connection, stream, stream_name, device, format,
                                             std::move(handlers), code, follows_default_output));
  }

  const std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::shared_ptr<MeetingAudio> make_pulse_meeting_audio() {
  return std::make_shared<PulseMeetingAudio>();
}

}  // namespace corvane::platform::linux_audio
