/*
 * Answers whether the PulseAudio server has a source that is not a sink's monitor, on a private
 * mainloop that the calling thread drives itself. The loop waits for the context to become ready,
 * asks for the source list once, and runs until the list ends, the connection fails or the timeout
 * passes.
 */
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {
namespace {

struct Probe {
  bool done = false;
  bool found = false;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* probe = static_cast<Probe*>(userdata);
  // A listing that fails ends with a negative eol, so it stops the wait just as the normal end
  // does.
  if (eol != 0) {
    probe->done = true;
    return;
  }
  if (info && info->monitor_of_sink == PA_INVALID_INDEX) probe->found = true;
}

}  // namespace

bool pulse_lists_input_source(std::chrono::milliseconds timeout) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Corvane");
  Probe probe;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool listing = false;
    while (!probe.done) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
      if (state == PA_CONTEXT_READY && !listing) {
        pa_operation* op = pa_context_get_source_info_list(context, on_source, &probe);
        if (!op) break;
        pa_operation_unref(op);
        listing = true;
      }
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      auto left_us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      if (pa_mainloop_prepare(loop, static_cast<int>(left_us)) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  // A source seen before the timeout does not count unless the end of the list arrived too.
  return probe.done && probe.found;
}

}  // namespace corvane::platform
