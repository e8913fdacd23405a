// One running instance of the application per user, through a Unix socket.
//
// The first launch listens on a socket in the user's runtime directory; a later launch finds it,
// sends its arguments and working directory there and ends. The socket's directory must belong
// to this user with mode 0700, and both ends check that the peer has this process's user id
// (on the connection, never taken from the message) before they send or read anything. The
// listener reads at most 64 KiB within 2 s and hands each notice to a callback on its own
// thread, "corvane-instance". A socket left behind by an instance that died is replaced.
//
// Wire form of a notice: the working directory, then each argument, each followed by a NUL byte.
//
// Threads: `acquire` may be called from any thread; the listener's callback runs on its thread.
// Destroying the listener (or `close`) stops the thread and removes the socket. Not copyable.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.hpp"

namespace corvane::platform {

class SingleInstance {
 public:
  using Notice = std::function<void(std::vector<std::string> args, std::string working_dir)>;

  enum class Outcome {
    primary,   // this is the one instance; `listener` listens
    notified,  // another instance runs and was told of this launch
    failed,    // neither could be done; `error` says why
  };
  struct Acquired {
    Outcome outcome = Outcome::failed;
    std::unique_ptr<SingleInstance> listener;
    std::string error;
  };

  // Tries to become the instance listening at `socket_path`, whose directory is created (mode
  // 0700) when missing. When another instance of this user listens there, sends it `args` and
  // `working_dir`. Fails (nothing sent) when the directory is not this user's with mode 0700 or
  // the listener is another user's. `socket_path` may be of any length (the socket is reached
  // through a descriptor of its directory); its file name must be short.
  static Acquired acquire(const std::filesystem::path& socket_path,
                          const std::vector<std::string>& args, const std::string& working_dir,
                          Notice notice);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Stops listening and removes the socket; later calls do nothing.
  void close();

 private:
  SingleInstance(UniqueFd dir, std::string name, UniqueFd listening, UniqueFd wake, Notice notice);
  void serve(std::stop_token stop);
  void answer(int connection);

  const UniqueFd dir_;  // the socket's directory, whose entry `name_` the socket is
  const std::string name_;
  UniqueFd listening_;
  UniqueFd wake_;  // an eventfd that ends the thread's poll
  const Notice notice_;
  std::jthread thread_;
};

// Where the instance socket of `identifier` lives: "<runtime dir>/<identifier>/instance" when the
// runtime directory is this user's and nobody else may write to it; otherwise (none, or a shared
// one such as /tmp, where a stranger could take the folder's name first and so turn the check
// off) "<data home>/<identifier>/instance", in the application's private data directory. Nothing
// when neither is known.
std::optional<std::filesystem::path> app_instance_socket(
    std::string_view identifier, const std::optional<std::filesystem::path>& runtime_dir,
    const std::optional<std::filesystem::path>& data_home);

// The application's instance check, which every kind of run makes (a desktop one and a
// simulated one share the data directory): `SingleInstance::acquire` at app_instance_socket()
// of $XDG_RUNTIME_DIR and the XDG data home, with this process's working directory. Answers
// whether another instance was told of this launch (this run then ends); otherwise the listener,
// or none when the check could not be made (no place for it, or a failure), which one line on
// standard error says, and the run goes on alone.
struct AppInstance {
  bool notified = false;
  std::unique_ptr<SingleInstance> listener;
};
AppInstance acquire_app_instance(std::string_view identifier, const std::vector<std::string>& args,
                                 SingleInstance::Notice notice);

}  // namespace corvane::platform
