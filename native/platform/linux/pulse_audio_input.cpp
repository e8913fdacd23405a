/*
 * Lists PulseAudio sources and records from them, with one connection shared by queries and
 * streams. A query takes the mainloop lock, gets a ready context, sends its request and waits
 * until a callback on the mainloop thread has delivered the answer. open_stream only creates a
 * stream; start connects it and waits until it is ready, and samples then go from on_read to the
 * caller's callback. A stream refers to the mainloop of the PulseAudioInput that opened it, so it
 * must be stopped before that object is destroyed.
 */
#include "platform/linux/pulse_audio_input.hpp"

#include <pulse/pulseaudio.h>

#include <string>

#include "platform/linux/pulse_connection.hpp"

namespace corvane::platform::linux_audio {
namespace {

AudioDevice device_from(const pa_source_info* info) {
  AudioDevice d;
  d.handle = info->name;
  d.uid = info->name;
  // A missing or empty description falls back to the source name, so the device still has a name
  // to show.
  if (info->description && *info->description) {
    d.name = info->description;
  } else {
    d.name = info->name;
  }
  // A source that monitors no sink has PA_INVALID_INDEX here; a monitor has the index of its sink.
  d.has_input = info->monitor_of_sink == PA_INVALID_INDEX;
  return d;
}

// Owns one reference to the pa_stream until stop gives it back. start must not follow stop, which
// leaves stream_ null.
class PulseStream final : public AudioInputStream {
 public:
  PulseStream(PulseMainloop& mainloop, pa_stream* stream, AudioDataCallback on_data,
              AudioErrorCallback on_error)
      : mainloop_(mainloop),
        stream_(stream),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}
  ~PulseStream() override { stop(); }

  bool start() override {
    PulseMainloopLock lock(mainloop_);
    // The callbacks go in before connecting, because wait_until_ready sleeps until on_state
    // signals a change.
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    if (!connect_recording(stream_, device_) || !wait_until_ready(mainloop_, stream_)) {
      return false;
    }
    // Set only once the stream is ready: from then on stop disconnects it and on_state treats its
    // termination as an error.
    connected_ = true;
    return true;
  }

  void stop() override {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!stream_) return;
    PulseMainloopLock lock(mainloop_);
    // With the lock held no callback is running; after clearing them none will run again.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    // Cleared before the disconnect, which would otherwise end in the terminated state and be
    // reported through on_error_ as a failure.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (connected_) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  // Must be called before start, which passes the name to connect_recording.
  void set_device(std::string device) { device_ = std::move(device); }

 private:
  static void on_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    self->mainloop_.held_by_callback();
    pa_stream_state_t state = pa_stream_get_state(s);
    // A failure is reported even while start is still waiting, so the caller can get both the
    // error callback and false from start.
    if (state == PA_STREAM_FAILED || (state == PA_STREAM_TERMINATED && self->connected_)) {
      if (self->on_error_) self->on_error_();
    }
    // Wakes the wait in start, which then reads the stream's state again.
    pa_threaded_mainloop_signal(self->mainloop_.get(), 0);
  }

  // The count passed on is of single floats over all channels, not of frames: 20 ms of 48000 Hz
  // stereo is 7680 bytes and gives 1920.
  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data null) carries no samples; it still has to be dropped.
      if (data && self->on_data_)
        self->on_data_(static_cast<const float*>(data), bytes / sizeof(float));
      // Peeking returns the same fragment until it is dropped, so the loop advances only through
      // this call.
      pa_stream_drop(s);
    }
  }

  PulseMainloop& mainloop_;
  pa_stream* stream_;
  std::string device_;
  bool connected_ GUARDED_BY(mainloop_) = false;
  AudioDataCallback on_data_;
  AudioErrorCallback on_error_;
};

// The public methods test loop() before taking the lock, since there is nothing to lock without a
// mainloop. context() comes after the lock and may block while it connects.
class PulseAudioInput final : public AudioInput {
 public:
  std::optional<std::vector<AudioDevice>> devices() override {
    if (!connection_.loop()) return std::nullopt;
    PulseMainloopLock lock(connection_.mainloop());
    pa_context* context = connection_.context();
    if (!context) return std::nullopt;
    std::vector<AudioDevice> out;
    // A listing that breaks off discards the devices gathered so far; a server without sources
    // gives an empty list instead of nullopt.
    if (!connection_.for_each_source(
            context, [&out](const pa_source_info& info) { out.push_back(device_from(&info)); }))
      return std::nullopt;
    return out;
  }

  std::optional<AudioDevice> default_input_device() override {
    if (!connection_.loop()) return std::nullopt;
    PulseMainloopLock lock(connection_.mainloop());
    pa_context* context = connection_.context();
    if (!context) return std::nullopt;
    // Takes two requests: the server names its default source, then source_info looks that name
    // up.
    auto names = connection_.default_names(context);
    if (!names || names->source.empty()) return std::nullopt;
    // With no microphone the server's default source is an output's monitor: no input at all.
    auto info = source_info(names->source);
    if (!info || !info->device.has_input) return std::nullopt;
    return info->device;
  }

  std::optional<StreamFormat> input_format(const std::string& handle) override {
    if (!connection_.loop()) return std::nullopt;
    PulseMainloopLock lock(connection_.mainloop());
    pa_context* context = connection_.context();
    if (!context) return std::nullopt;
    auto info = source_info(handle);
    if (!info || !pa_sample_spec_valid(&info->spec)) return std::nullopt;
    // The server converts to the format a stream asks for, and streams here always ask for
    // 32-bit float; so every readable source counts as a float source.
    return StreamFormat{static_cast<double>(info->spec.rate), info->spec.channels,
                        SampleFormat::float32};
  }

  std::unique_ptr<AudioInputStream> open_stream(const std::string& handle,
                                                const StreamFormat& format,
                                                AudioDataCallback on_data,
                                                AudioErrorCallback on_error) override {
    // The channel count is bounded before it is narrowed to 8 bits below, where 257 would become
    // 1.
    if (!connection_.loop() || format.channels == 0 || format.channels > PA_CHANNELS_MAX) {
      return nullptr;
    }
    PulseMainloopLock lock(connection_.mainloop());
    pa_context* context = connection_.context();
    if (!context) return nullptr;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<std::uint32_t>(format.sample_rate);
    spec.channels = static_cast<std::uint8_t>(format.channels);
    if (!pa_sample_spec_valid(&spec)) return nullptr;
    pa_channel_map map;
    // Fails for a channel count that has no default layout; no stream is made then.
    if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT)) return nullptr;
    pa_stream* s = pa_stream_new(context, "Dictation", &spec, &map);
    if (!s) return nullptr;
    // The PulseStream takes over the reference from pa_stream_new and gives it back in stop.
    auto stream = std::make_unique<PulseStream>(connection_.mainloop(), s, std::move(on_data),
                                                std::move(on_error));
    stream->set_device(handle);
    return stream;
  }

 private:
  struct SourceInfo {
    AudioDevice device;
    pa_sample_spec spec;
  };

  // Looks up one source by name, blocking until the server has answered; nullopt when the name is
  // unknown or the connection fails.
  std::optional<SourceInfo> source_info(const std::string& name) REQUIRES(connection_.mainloop()) {
    struct Query {
      pa_threaded_mainloop* loop;
      std::optional<SourceInfo> info;
      bool done = false;
    } q{connection_.loop(), std::nullopt, false};
    pa_operation* op = pa_context_get_source_info_by_name(
        connection_.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* p) {
          auto* query = static_cast<Query*>(p);
          // A found source arrives with eol 0, followed by a call with a positive eol that ends
          // the answer. An unknown name brings only a negative eol, so `info` stays empty.
          if (eol == 0 && info) {
            query->info = SourceInfo{device_from(info), info->sample_spec};
          } else {
            query->done = true;
          }
          pa_threaded_mainloop_signal(query->loop, 0);
        },
        &q);
    if (!connection_.wait_for(op, q.done)) return std::nullopt;
    return q.info;
  }

  // Starts its mainloop thread at construction but contacts no server until context() is first
  // called.
  PulseConnection connection_{"Corvane"};
};

}  // namespace

std::unique_ptr<AudioInput> make_pulse_audio_input() { return std::make_unique<PulseAudioInput>(); }

}  // namespace corvane::platform::linux_audio
