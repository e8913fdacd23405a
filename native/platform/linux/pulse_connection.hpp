// One connection to a PulseAudio server on a threaded mainloop of its own, shared by the audio
// facilities that talk to the server: the mainloop, a context made (again) on demand, and waiting
// for an operation.
//
// Every method except the constructor and destructor requires the mainloop lock
// (PulseMainloopLock), and none may be called on the mainloop thread. Not copyable.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/thread_annotations.hpp"

namespace corvane::platform::linux_audio {

// A threaded mainloop and its lock, as the thread-safety analysis sees it. The mainloop's own
// thread holds the lock while it runs a callback; everyone else takes it with PulseMainloopLock.
// Not copyable.
class CAPABILITY("mutex") PulseMainloop {
 public:
  PulseMainloop();
  // Stops and frees the mainloop.
  ~PulseMainloop();
  PulseMainloop(const PulseMainloop&) = delete;
  PulseMainloop& operator=(const PulseMainloop&) = delete;

  // Null when the mainloop could not be started.
  pa_threaded_mainloop* get() const { return loop_; }
  void lock() ACQUIRE() { pa_threaded_mainloop_lock(loop_); }
  void unlock() RELEASE() { pa_threaded_mainloop_unlock(loop_); }
  // Lets go of the lock until a callback signals, and takes it again.
  void wait() REQUIRES(this) { pa_threaded_mainloop_wait(loop_); }
  // Said by a callback that the mainloop's thread runs, which holds the lock meanwhile.
  void held_by_callback() ASSERT_CAPABILITY(this) {}

 private:
  pa_threaded_mainloop* loop_;
};

// Holds the threaded mainloop's lock for a scope.
class SCOPED_CAPABILITY PulseMainloopLock {
 public:
  explicit PulseMainloopLock(PulseMainloop& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~PulseMainloopLock() RELEASE() { m_.unlock(); }
  PulseMainloopLock(const PulseMainloopLock&) = delete;
  PulseMainloopLock& operator=(const PulseMainloopLock&) = delete;

 private:
  PulseMainloop& m_;
};

// Asks the server to connect `stream` for recording `device`, with 20 ms fragments so that data
// comes steadily, kept on that source (PA_STREAM_DONT_MOVE): when the source goes away the stream
// fails instead of moving elsewhere unnoticed. False when the server refuses at once.
bool connect_recording(pa_stream* stream, const std::string& device);
// With the mainloop lock held: a new stream named `name` of 32-bit float samples at `rate` and
// `channels` (the server's default channel map); null when the server takes no such format.
pa_stream* new_float_stream(pa_context* context, const char* name, double rate,
                            std::uint32_t channels);
// With the mainloop lock held: ends a recording stream whatever its state and lets go of the
// caller's reference; none of its callbacks runs again. A stream the server is still making is
// disconnected once it exists (a stream can only be disconnected then).
void end_recording(pa_stream* stream);
// From a stream's read callback: hands every fragment the stream holds to `take` (its data and
// whole frames of `frame_bytes`) and drops it. A hole (no data) carries no samples and is dropped
// unseen.
template <class Take>
void read_fragments(pa_stream* stream, std::size_t frame_bytes, Take&& take) {
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    if (data && bytes >= frame_bytes) take(data, bytes / frame_bytes);
    pa_stream_drop(stream);
  }
}
// With the mainloop lock held: waits until the stream is ready (true) or has failed (false). The
// stream's state callback must signal the mainloop.
bool wait_until_ready(PulseMainloop& loop, pa_stream* stream) REQUIRES(loop);

class PulseConnection {
 public:
  // Starts the mainloop; loop() is null when it cannot be started. `client_name` is what the
  // server shows for the connection.
  explicit PulseConnection(std::string client_name);
  // Disconnects and ends the mainloop.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  PulseMainloop& mainloop() RETURN_CAPABILITY(mainloop_) { return mainloop_; }
  // Null when the mainloop could not be started.
  pa_threaded_mainloop* loop() const { return mainloop_.get(); }
  // A ready context, connected anew when the last one failed; null when the server cannot be
  // reached (there is no autospawn).
  pa_context* context() REQUIRES(mainloop_);
  // Waits until `done` is set, the operation ends or the connection fails; answers `done`. Takes
  // the operation's reference; a null operation answers false.
  bool wait_for(pa_operation* op, const bool& done) REQUIRES(mainloop_);

  // The server's default source and sink (a name is empty when the server has none); nullopt
  // when the server does not answer.
  struct DefaultNames {
    std::string source;
    std::string sink;
  };
  std::optional<DefaultNames> default_names(pa_context* context) REQUIRES(mainloop_);
  // Calls `visit` for every source the server lists, monitors included, in the server's order;
  // false when the listing fails.
  bool for_each_source(pa_context* context, const std::function<void(const pa_source_info&)>& visit)
      REQUIRES(mainloop_);

 private:
  void drop_context() REQUIRES(mainloop_);

  const std::string client_name_;
  PulseMainloop mainloop_;
  pa_context* context_ GUARDED_BY(mainloop_) = nullptr;
};

}  // namespace corvane::platform::linux_audio
