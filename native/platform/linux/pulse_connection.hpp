// One connection to a PulseAudio server on a threaded mainloop of its own, shared by the audio
// facilities that talk to the server: the mainloop, a context made (again) on demand, and waiting
// for an operation.
//
// Every method except the constructor and destructor requires the mainloop lock
// (PulseMainloopLock), and none may be called on the mainloop thread. Not copyable.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <optional>
#include <string>

namespace corvane::platform::linux_audio {

// Holds the threaded mainloop's lock for a scope.
class PulseMainloopLock {
 public:
  explicit PulseMainloopLock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~PulseMainloopLock() { pa_threaded_mainloop_unlock(m_); }
  PulseMainloopLock(const PulseMainloopLock&) = delete;
  PulseMainloopLock& operator=(const PulseMainloopLock&) = delete;

 private:
  pa_threaded_mainloop* m_;
};

// Asks the server to connect `stream` for recording `device`, with 20 ms fragments so that data
// comes steadily, kept on that source (PA_STREAM_DONT_MOVE): when the source goes away the stream
// fails instead of moving elsewhere unnoticed. False when the server refuses at once.
bool connect_recording(pa_stream* stream, const std::string& device);
// With the mainloop lock held: waits until the stream is ready (true) or has failed (false). The
// stream's state callback must signal the mainloop.
bool wait_until_ready(pa_threaded_mainloop* loop, pa_stream* stream);

class PulseConnection {
 public:
  // Starts the mainloop; loop() is null when it cannot be started. `client_name` is what the
  // server shows for the connection.
  explicit PulseConnection(std::string client_name);
  // Disconnects and ends the mainloop.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  // A ready context, connected anew when the last one failed; null when the server cannot be
  // reached (there is no autospawn).
  pa_context* context();
  // Waits until `done` is set, the operation ends or the connection fails; answers `done`. Takes
  // the operation's reference; a null operation answers false.
  bool wait_for(pa_operation* op, const bool& done);

  // The server's default source and sink (a name is empty when the server has none); nullopt
  // when the server does not answer.
  struct DefaultNames {
    std::string source;
    std::string sink;
  };
  std::optional<DefaultNames> default_names(pa_context* context);
  // Calls `visit` for every source the server lists, monitors included, in the server's order;
  // false when the listing fails.
  bool for_each_source(pa_context* context,
                       const std::function<void(const pa_source_info&)>& visit);

 private:
  void drop_context();

  const std::string client_name_;
  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
};

}  // namespace corvane::platform::linux_audio
