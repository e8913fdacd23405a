#include "platform/linux/pulse_system_audio.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/linux/audio_mix.hpp"

namespace corvane::platform::linux_audio {
namespace {

using namespace std::chrono_literals;

constexpr char kStreamName[] = "Corvane meeting system audio";
// How far the mix runs behind real time, and how far a monitor may run ahead of the host clock
// before its oldest frames are dropped.
constexpr Clock::Duration kMixLatency = 80ms;
constexpr Clock::Duration kMaxBacklog = 200ms;
constexpr pa_usec_t kMixPeriod = 10 * PA_USEC_PER_MSEC;
// How long a sink that now feeds the microphone is still recorded.
constexpr Clock::Duration kLetGoAfter = 2s;
// Chains of remapped sources followed back to a sink's monitor at most this deep.
constexpr int kMaxFeedDepth = 4;

// What the server said about its outputs and sources, in one round of questions.
struct ServerView {
  struct Sink {
    std::string name;
    std::string monitor;
  };
  std::map<std::uint32_t, Sink> sinks;
  struct Source {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::uint32_t monitor_of_sink = PA_INVALID_INDEX;
    std::string master;      // a filter's master source (PulseAudio)
    std::string link_group;  // the node group of a filter (PipeWire)
  };
  std::vector<Source> sources;
  struct Output {
    std::uint32_t source = PA_INVALID_INDEX;
    std::string link_group;
  };
  std::vector<Output> outputs;
  bool failed = false;

  // The sinks whose monitor reaches `microphone`: the microphone itself being a monitor, or a
  // source made from one (a filter's master, or the capture side of PipeWire's filter node).
  std::set<std::uint32_t> sinks_feeding(const std::string& microphone) const {
    std::set<std::string> feeding;
    if (!microphone.empty()) feeding.insert(microphone);
    for (int depth = 0; depth < kMaxFeedDepth; ++depth) {
      std::set<std::string> more = feeding;
      for (const Source& source : sources) {
        if (!feeding.contains(source.name)) continue;
        if (!source.master.empty()) more.insert(source.master);
        if (source.link_group.empty()) continue;
        for (const Output& output : outputs) {
          if (output.link_group != source.link_group) continue;
          for (const Source& fed : sources) {
            if (fed.index == output.source) more.insert(fed.name);
          }
        }
      }
      if (more == feeding) break;
      feeding = std::move(more);
    }
    std::set<std::uint32_t> out;
    for (const Source& source : sources) {
      if (source.monitor_of_sink != PA_INVALID_INDEX && feeding.contains(source.name))
        out.insert(source.monitor_of_sink);
    }
    return out;
  }
};

std::string property(pa_proplist* list, const char* key) {
  const char* value = list ? pa_proplist_gets(list, key) : nullptr;
  return value ? value : "";
}

class PulseSystemAudio final : public MeetingAudioStream {
 public:
  PulseSystemAudio(std::shared_ptr<PulseConnection> connection, MeetingAudioFormat format,
                   std::string microphone, MeetingAudioHandlers handlers)
      : connection_(std::move(connection)),
        format_(format),
        microphone_(std::move(microphone)),
        handlers_(std::move(handlers)),
        mix_(format.channels, format.sample_rate, kMixLatency, kMaxBacklog) {}
  ~PulseSystemAudio() override { close(); }

  MeetingAudioFormat format() const override { return format_; }

  std::int32_t start() override {
    constexpr std::int32_t kFailed = 7;
    if (!connection_->loop()) return kFailed;
    PulseMainloopLock lock(mainloop());
    if (closed_ || context_) return kFailed;
    pa_context* context = connection_->context();
    if (!context) return kFailed;
    context_ = pa_context_ref(context);
    pa_context_set_subscribe_callback(context_, &PulseSystemAudio::on_server_event, this);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE |
        PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
    refresh();
    // The recordings of what plays now are in place before the start answers.
    while (!lost_ && (asking_ || connecting())) mainloop().wait();
    if (lost_ || first_view_failed_) return kFailed;
    if (!recorders_.empty() && !any_ready()) return kFailed;
    tick_ = pa_context_rttime_new(context_, pa_rtclock_now() + kMixPeriod,
                                  &PulseSystemAudio::on_tick, this);
    if (!tick_) return kFailed;
    running_ = true;
    return 0;
  }

  MicrophoneConfiguration configuration() override {
    PulseMainloopLock lock(mainloop());
    MicrophoneConfiguration c;
    c.running = running_ && !lost_;
    if (c.running) c.format = format_;
    return c;
  }

  bool close() override {
    if (!connection_->loop()) return true;
    PulseMainloopLock lock(mainloop());
    closed_ = true;
    stop();
    return true;
  }

 private:
  struct Recorder {
    PulseSystemAudio* owner = nullptr;
    std::uint32_t sink = PA_INVALID_INDEX;
    pa_stream* stream = nullptr;
    // Since when the sink feeds the microphone; nothing while it is wanted.
    std::optional<Clock::Duration> unwanted_since;
  };

  pa_threaded_mainloop* loop() const { return connection_->loop(); }
  PulseMainloop& mainloop() const RETURN_CAPABILITY(connection_->mainloop()) {
    return connection_->mainloop();
  }

  bool connecting() const REQUIRES(mainloop()) {
    for (const auto& [sink, r] : recorders_) {
      if (pa_stream_get_state(r->stream) == PA_STREAM_CREATING) return true;
    }
    return false;
  }
  bool any_ready() const REQUIRES(mainloop()) {
    for (const auto& [sink, r] : recorders_) {
      if (pa_stream_get_state(r->stream) == PA_STREAM_READY) return true;
    }
    return false;
  }

  // Ends every recording and the watch; on the way out or when the connection is lost.
  void stop() REQUIRES(mainloop()) {
    running_ = false;
    if (!context_) return;
    if (tick_) {
      pa_threaded_mainloop_get_api(loop())->time_free(tick_);
      tick_ = nullptr;
    }
    for (pa_operation* op : questions_) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    questions_.clear();
    asking_ = false;
    for (auto& [sink, r] : recorders_) end_recording(r->stream);
    recorders_.clear();
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_unref(std::exchange(context_, nullptr));
  }

  void report_lost() REQUIRES(mainloop()) {
    if (lost_) return;
    lost_ = true;
    pa_threaded_mainloop_signal(loop(), 0);
    const bool was_running = running_;
    stop();
    if (was_running) handlers_.on_event(MeetingAudioEvent::device_alive_changed);
  }

  static void on_server_event(pa_context*, pa_subscription_event_type_t, std::uint32_t,
                              void* self_ptr) {
    auto* self = static_cast<PulseSystemAudio*>(self_ptr);
    self->mainloop().held_by_callback();
    self->refresh();
  }

  // Asks the server about its sinks and sources; one round at a time, asked
  // again when something changed meanwhile.
  void refresh() REQUIRES(mainloop()) {
    if (!context_ || lost_) return;
    if (asking_) {
      ask_again_ = true;
      return;
    }
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return report_lost();
    view_ = ServerView{};
    asking_ = true;
    ask(pa_context_get_sink_info_list(context_, &PulseSystemAudio::on_sink, this));
    ask(pa_context_get_source_info_list(context_, &PulseSystemAudio::on_source, this));
    ask(pa_context_get_source_output_info_list(context_, &PulseSystemAudio::on_source_output,
                                               this));
    if (unanswered_ == 0) {
      // Not one question could be put: the connection is gone, or the view stays unknown.
      asking_ = false;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return report_lost();
      if (!running_) first_view_failed_ = true;
    }
  }

  void ask(pa_operation* op) REQUIRES(mainloop()) {
    if (!op) {
      view_.failed = true;
      return;
    }
    questions_.push_back(op);
    ++unanswered_;
  }

  // One question answered: once all are, the recordings are brought in line with the view.
  void answered(int eol) REQUIRES(mainloop()) {
    if (eol < 0) view_.failed = true;
    if (--unanswered_ > 0) return;
    for (pa_operation* op : questions_) pa_operation_unref(op);
    questions_.clear();
    asking_ = false;
    pa_threaded_mainloop_signal(loop(), 0);
    if (view_.failed) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return report_lost();
      if (!running_) first_view_failed_ = true;
    } else {
      follow_view();
    }
    if (ask_again_ && !lost_) {
      ask_again_ = false;
      refresh();
    }
  }

  // The mainloop runs every callback with its lock held; each callback says so itself, since the
  // analysis does not carry an assertion out of a function.
  static PulseSystemAudio* callback_self(void* self_ptr) {
    return static_cast<PulseSystemAudio*>(self_ptr);
  }

  static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* self_ptr) {
    auto* self = callback_self(self_ptr);
    self->mainloop().held_by_callback();
    if (eol != 0) return self->answered(eol);
    if (info && info->name && info->monitor_source_name)
      self->view_.sinks[info->index] = {info->name, info->monitor_source_name};
  }

  static void on_source(pa_context*, const pa_source_info* info, int eol, void* self_ptr) {
    auto* self = callback_self(self_ptr);
    self->mainloop().held_by_callback();
    if (eol != 0) return self->answered(eol);
    if (!info || !info->name) return;
    self->view_.sources.push_back({info->index, info->name, info->monitor_of_sink,
                                   property(info->proplist, "device.master_device"),
                                   property(info->proplist, "node.link-group")});
  }

  static void on_source_output(pa_context*, const pa_source_output_info* info, int eol,
                               void* self_ptr) {
    auto* self = callback_self(self_ptr);
    self->mainloop().held_by_callback();
    if (eol != 0) return self->answered(eol);
    if (!info) return;
    std::string group = property(info->proplist, "node.link-group");
    if (!group.empty()) self->view_.outputs.push_back({info->source, std::move(group)});
  }

  // Records every sink that does not feed the microphone and starts letting go of the others.
  void follow_view() REQUIRES(mainloop()) {
    const std::set<std::uint32_t> feeding = view_.sinks_feeding(microphone_);
    std::set<std::uint32_t> wanted;
    for (const auto& [index, sink] : view_.sinks) {
      if (!feeding.contains(index)) wanted.insert(index);
    }
    const Clock::Duration now = steady_clock().now();
    for (auto& [index, r] : recorders_) {
      if (wanted.contains(index)) {
        r->unwanted_since.reset();
      } else if (!r->unwanted_since) {
        r->unwanted_since = now;
      }
    }
    for (std::uint32_t index : wanted) {
      if (!recorders_.contains(index)) record(index, view_.sinks[index].monitor);
    }
  }

  void record(std::uint32_t sink, const std::string& monitor) REQUIRES(mainloop()) {
    pa_stream* s = new_float_stream(context_, kStreamName, format_.sample_rate, format_.channels);
    if (!s) return;
    auto r = std::make_unique<Recorder>();
    r->owner = this;
    r->sink = sink;
    r->stream = s;
    pa_stream_set_state_callback(s, &PulseSystemAudio::on_state, r.get());
    pa_stream_set_read_callback(s, &PulseSystemAudio::on_read, r.get());
    if (!connect_recording(s, monitor)) {
      end_recording(s);
      return;
    }
    recorders_[sink] = std::move(r);
  }

  void let_go(std::uint32_t sink) REQUIRES(mainloop()) {
    auto it = recorders_.find(sink);
    if (it == recorders_.end()) return;
    end_recording(it->second->stream);
    recorders_.erase(it);
    mix_.remove(sink);
  }

  static void on_state(pa_stream* s, void* r_ptr) {
    auto* r = static_cast<Recorder*>(r_ptr);
    PulseSystemAudio* self = r->owner;
    self->mainloop().held_by_callback();
    pa_threaded_mainloop_signal(self->loop(), 0);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(s))) return;
    // The sink went away (or its monitor cannot be recorded): the others go on.
    self->let_go(r->sink);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_))) self->report_lost();
  }

  static void on_read(pa_stream* s, std::size_t, void* r_ptr) {
    auto* r = static_cast<Recorder*>(r_ptr);
    PulseSystemAudio* self = r->owner;
    self->mainloop().held_by_callback();
    read_fragments(s, self->format_.bytes_per_frame(), [&](const void* data, std::size_t frames) {
      self->mainloop().held_by_callback();
      self->mix_.push(r->sink, static_cast<const float*>(data), frames, steady_clock().now());
    });
  }

  static void on_tick(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                      void* self_ptr) {
    auto* self = callback_self(self_ptr);
    self->mainloop().held_by_callback();
    const Clock::Duration now = steady_clock().now();
    self->mix_.mix_until(now, [self](const float* frames, std::size_t count, Clock::Duration at) {
      self->handlers_.on_buffer(frames, count * self->format_.bytes_per_frame(), at);
    });
    std::vector<std::uint32_t> done;
    for (const auto& [sink, r] : self->recorders_) {
      if (r->unwanted_since && now - *r->unwanted_since >= kLetGoAfter) done.push_back(sink);
    }
    for (std::uint32_t sink : done) self->let_go(sink);
    pa_context_rttime_restart(self->context_, event, pa_rtclock_now() + kMixPeriod);
  }

  const std::shared_ptr<PulseConnection> connection_;
  const MeetingAudioFormat format_;
  const std::string microphone_;
  const MeetingAudioHandlers handlers_;
  pa_context* context_ GUARDED_BY(mainloop()) = nullptr;
  AudioMix mix_ GUARDED_BY(mainloop());
  std::map<std::uint32_t, std::unique_ptr<Recorder>> recorders_ GUARDED_BY(mainloop());
  // The round of questions under way and whether to ask again after it.
  ServerView view_ GUARDED_BY(mainloop());
  std::vector<pa_operation*> questions_ GUARDED_BY(mainloop());
  int unanswered_ GUARDED_BY(mainloop()) = 0;
  bool asking_ GUARDED_BY(mainloop()) = false;
  bool ask_again_ GUARDED_BY(mainloop()) = false;
  bool first_view_failed_ GUARDED_BY(mainloop()) = false;
  pa_time_event* tick_ GUARDED_BY(mainloop()) = nullptr;
  bool running_ GUARDED_BY(mainloop()) = false;
  bool lost_ GUARDED_BY(mainloop()) = false;
  bool closed_ GUARDED_BY(mainloop()) = false;
};

}  // namespace

std::unique_ptr<MeetingAudioStream> make_pulse_system_audio(
    std::shared_ptr<PulseConnection> connection, MeetingAudioFormat format, std::string microphone,
    MeetingAudioHandlers handlers) {
  return std::make_unique<PulseSystemAudio>(std::move(connection), format, std::move(microphone),
                                            std::move(handlers));
}

}  // namespace corvane::platform::linux_audio
