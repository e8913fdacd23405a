/*
 * Starts a program with posix_spawn and collects its end with waitpid. spawn_program builds the
 * argument array, then the signal attributes and file actions; the first error stays in `rc` and
 * skips the later steps, while the cleanup still runs. The pid it answers goes to wait_for_exit,
 * which blocks, or to try_reap, which does not. Both answer the raw wait status, to be read with
 * WIFEXITED and its relatives. Once a status has been answered the child is reaped, and its pid
 * must not be waited for again.
 */
#include "base/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace corvane::process {
namespace {

std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

// Adds the file action that connects `target` (0, 1 or 2) to `stream`.
int connect_stream(posix_spawn_file_actions_t& actions, int target, const Stream& stream) {
  switch (stream.kind) {
    case Stream::Kind::inherit:
      return 0;
    case Stream::Kind::null_device:
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                              target == 0 ? O_RDONLY : O_WRONLY, 0);
    case Stream::Kind::descriptor:
      // A descriptor opened close-on-exec loses the flag on its duplicate; one that already is
      // the target keeps it cleared the same way (glibc treats dup2 onto itself so).
      return posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
  }
  return EINVAL;
}

}  // namespace

expected<pid_t, std::error_code> spawn_program(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const StandardStreams& streams) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(program.native());
  for (const auto& a : arguments) texts.push_back(a);
  // The new program receives C strings, so an embedded NUL would silently cut an argument short.
  for (const auto& t : texts) {
    if (t.find('\0') != std::string::npos) return unexpected(errno_code(EINVAL));
  }
  std::vector<char*> argv;
  // These pointers lead into `texts`, which must stay unchanged until the spawn is done.
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // An ignored signal stays ignored across exec, and the application ignores SIGPIPE.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  int rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The child would otherwise inherit the calling thread's mask and start with its blocked signals
  // still blocked.
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &empty);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = connect_stream(actions, 0, streams.in);
  if (rc == 0) rc = connect_stream(actions, 1, streams.out);
  if (rc == 0) rc = connect_stream(actions, 2, streams.err);
  // File actions run in the order they were added, so this one comes last: earlier, it would close
  // the descriptors that the streams are duplicated from.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = 0;
  if (rc == 0)
    rc = posix_spawn(&pid, texts.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The posix_spawn family returns its error number instead of setting errno.
  if (rc != 0) return unexpected(errno_code(rc));
  return pid;
}

expected<int, std::error_code> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return unexpected(errno_code(errno));
  }
  return status;
}

expected<std::optional<int>, std::error_code> try_reap(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return std::optional<int>(status);
    // Zero means the child is still running: a success holding an empty optional, distinct from an
    // error.
    if (r == 0) return std::optional<int>();
    if (errno != EINTR) return unexpected(errno_code(errno));
  }
}

}  // namespace corvane::process
