/*
 * Turns PulseAudio's callbacks into calls that block. A caller holding the mainloop lock starts a
 * request and waits; waiting lets go of the lock, so the mainloop thread can run the callback that
 * stores a result and signals. Each wait sits in a loop that tests its condition again, since a
 * signal does not tell what changed. The context is made on demand and replaced when it is no
 * longer ready.
 */
#include "platform/linux/pulse_connection.hpp"

#include <cstdint>
#include <utility>

namespace corvane::platform::linux_audio {

bool connect_recording(pa_stream* stream, const std::string& device) {
  pa_buffer_attr attr;
  // The value -1 leaves a field to the server's default; of these fields only maxlength and
  // fragsize matter for recording.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  // For 48000 Hz stereo floats, 20 ms is 960 frames of 8 bytes, so 7680 bytes.
  attr.fragsize = static_cast<std::uint32_t>(
      pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, pa_stream_get_sample_spec(stream)));
  // PA_STREAM_ADJUST_LATENCY lets the server adjust the source's own latency to suit the fragment
  // size.
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  return pa_stream_connect_record(stream, device.c_str(), &attr, flags) >= 0;
}

pa_stream* new_float_stream(pa_context* context, const char* name, double rate,
                            std::uint32_t channels) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<std::uint32_t>(rate);
  spec.channels = static_cast<std::uint8_t>(channels);
  // Tests `channels` itself, since the narrowed copy of 257 would be 1 and pass as valid. Zero is
  // refused by pa_sample_spec_valid.
  if (channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) return nullptr;
  pa_channel_map map;
  // Gives channels beyond the known layouts auxiliary positions, where pa_channel_map_init_auto
  // would fail.
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  return pa_stream_new(context, name, &spec, &map);
}

void end_recording(pa_stream* stream) {
  // Cleared first, so the caller's callbacks and their data are out of use even if the stream
  // lives on below.
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_moved_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_CREATING) {
    // The reference is kept until the server has made the stream, which is then ended.
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* s, void*) {
          pa_stream_state_t state = pa_stream_get_state(s);
          // The disconnect later brings the terminated state, which calls this again and reaches
          // the branch that drops the reference.
          if (state == PA_STREAM_READY) {
            pa_stream_disconnect(s);
          } else if (!PA_STREAM_IS_GOOD(state)) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_unref(s);
          }
        },
        nullptr);
    return;
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  // A stream that was never connected, or has already failed or ended, only needs its reference
  // dropped.
  if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

bool wait_until_ready(PulseMainloop& loop, pa_stream* stream) {
  for (;;) {
    pa_stream_state_t s = pa_stream_get_state(stream);
    if (s == PA_STREAM_READY) return true;
    // An unconnected stream does not count as good either, so connecting must come before this
    // wait.
    if (!PA_STREAM_IS_GOOD(s)) return false;
    loop.wait();
  }
}

PulseMainloop::PulseMainloop() : loop_(pa_threaded_mainloop_new()) {
  if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    // Null is how loop() tells the other methods that there is no mainloop to lock or use.
    loop_ = nullptr;
  }
}

PulseMainloop::~PulseMainloop() {
  if (!loop_) return;
  // Joins the mainloop thread, so the lock must not be held here or that thread could not finish.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

PulseConnection::PulseConnection(std::string client_name) : client_name_(std::move(client_name)) {}

PulseConnection::~PulseConnection() {
  if (!loop()) return;
  // Released at the end of this body, before the member mainloop_ is destroyed and stops its
  // thread.
  PulseMainloopLock lock(mainloop_);
  drop_context();
}

bool PulseConnection::wait_for(pa_operation* op, const bool& done) {
  if (!op) return false;
  // The context's state is tested too, so a lost connection ends the wait without an answer.
  while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    mainloop_.wait();
  }
  pa_operation_unref(op);
  return done;
}

std::optional<PulseConnection::DefaultNames> PulseConnection::default_names(pa_context* context) {
  struct Query {
    pa_threaded_mainloop* loop;
    DefaultNames names;
    bool done = false;
  } q{loop(), {}, false};
  pa_operation* op = pa_context_get_server_info(
      context,
      [](pa_context*, const pa_server_info* info, void* p) {
        auto* query = static_cast<Query*>(p);
        if (info && info->default_source_name) query->names.source = info->default_source_name;
        if (info && info->default_sink_name) query->names.sink = info->default_sink_name;
        query->done = true;
        pa_threaded_mainloop_signal(query->loop, 0);
      },
      &q);
  if (!wait_for(op, q.done)) return std::nullopt;
  return q.names;
}

// `visit` runs on the mainloop thread with the lock held, so it must not wait on this connection.
bool PulseConnection::for_each_source(pa_context* context,
                                      const std::function<void(const pa_source_info&)>& visit) {
  struct Query {
    pa_threaded_mainloop* loop;
    const std::function<void(const pa_source_info&)>* visit;
    bool done = false;
    bool failed = false;
  } q{loop(), &visit, false, false};
  pa_operation* op = pa_context_get_source_info_list(
      context,
      [](pa_context*, const pa_source_info* info, int eol, void* p) {
        auto* query = static_cast<Query*>(p);
        // eol is 0 for each source, positive at the end of the list and negative on an error; both
        // of the latter end the wait.
        if (eol < 0) query->failed = true;
        if (eol != 0) {
          query->done = true;
        } else {
          (*query->visit)(*info);
        }
        pa_threaded_mainloop_signal(query->loop, 0);
      },
      &q);
  return wait_for(op, q.done) && !q.failed;
}

pa_context* PulseConnection::context() {
  if (!loop()) return nullptr;
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
  drop_context();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop()), client_name_.c_str());
  if (!context_) return nullptr;
  // Set before connecting, because the loop below sleeps until this callback signals a state
  // change.
  pa_context_set_state_callback(
      context_,
      [](pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      },
      loop());
  // The null server name selects the default server, which PULSE_SERVER can override.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    drop_context();
    return nullptr;
  }
  for (;;) {
    pa_context_state_t s = pa_context_get_state(context_);
    if (s == PA_CONTEXT_READY) return context_;
    if (!PA_CONTEXT_IS_GOOD(s)) {
      drop_context();
      return nullptr;
    }
    mainloop_.wait();
  }
}

void PulseConnection::drop_context() {
  if (!context_) return;
  // Cleared first, so the disconnect does not call back into a context that is being dropped.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

}  // namespace corvane::platform::linux_audio
