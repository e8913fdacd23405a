#include "platform/linux/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/threads.hpp"
#include "platform/linux/private_tree.hpp"
#include "platform/linux/program_paths.hpp"

namespace corvane::platform {
namespace {

constexpr std::size_t kMaxNotice = 64 * 1024;
constexpr auto kNoticeTimeout = std::chrono::seconds(2);

// The socket's address, reached through the open descriptor of its directory: a data directory's
// path can be longer than an address holds (108 bytes), this form never is, and it names the very
// directory whose owner and mode were checked on that descriptor.
std::optional<sockaddr_un> socket_address(int dir, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = "/proc/self/fd/" + std::to_string(dir) + "/" + name;
  if (name.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

UniqueFd new_socket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string encode_notice(const std::vector<std::string>& args, const std::string& working_dir) {
  std::string out = working_dir;
  out.push_back('\0');
  for (const std::string& arg : args) {
    out += arg;
    out.push_back('\0');
  }
  return out;
}

// The working directory and the arguments, or nothing for a malformed notice.
std::optional<std::pair<std::string, std::vector<std::string>>> decode_notice(
    const std::string& data) {
  if (data.empty() || data.back() != '\0') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    parts.emplace_back(data, start, end - start);
    start = end + 1;
  }
  std::string working_dir = std::move(parts.front());
  parts.erase(parts.begin());
  return std::make_pair(std::move(working_dir), std::move(parts));
}

// Sends the notice over a connected socket and waits (up to the time limit) until the running
// instance has read it and closed its end.
void send_notice(int fd, const std::string& notice) {
  if (!write_all(fd, notice)) return;
  ::shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + kNoticeTimeout;
  char byte;
  while (wait_ready(fd, POLLIN, deadline)) {
    ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

// Opens the socket's directory, made (mode 0700) when missing; nothing, with `error` set, when it
// is not this user's private directory.
UniqueFd open_private_directory(const std::filesystem::path& dir, std::string* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + dir.native() + ": " + std::strerror(errno);
    return {};
  }
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir.native() + " is not a directory";
    return {};
  }
  // Anyone else who can write there could put a listener of their own in our socket's place.
  if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *error = dir.native() + " is not this user's private directory (owner " +
             std::to_string(st.st_uid) + ", mode " + mode + ")";
    return {};
  }
  return fd;
}

// The user id of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

}  // namespace

SingleInstance::Acquired SingleInstance::acquire(const std::filesystem::path& socket_path,
                                                 const std::vector<std::string>& args,
                                                 const std::string& working_dir, Notice notice) {
  Acquired result;
  UniqueFd dir = open_private_directory(socket_path.parent_path(), &result.error);
  if (!dir) return result;
  const std::string name = socket_path.filename().native();
  std::optional<sockaddr_un> address = socket_address(dir.get(), name);
  if (!address) {
    result.error = "the instance socket's name is too long: " + name;
    return result;
  }
  auto* raw = reinterpret_cast<const sockaddr*>(&*address);

  // Two launches at once may both find no listener; the loser of the bind tries again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd client = new_socket();
    if (!client) break;
    if (::connect(client.get(), raw, sizeof(*address)) == 0) {
      // Our arguments and working directory go to our own instance only.
      const auto peer = peer_user(client.get());
      if (peer != ::geteuid()) {
        result.error = "the instance socket is held by " +
                       (peer ? "user " + std::to_string(*peer) : std::string("an unknown peer"));
        return result;
      }
      send_notice(client.get(), encode_notice(args, working_dir));
      result.outcome = Outcome::notified;
      return result;
    }
    if (errno == ECONNREFUSED) {
      // A socket that nobody listens on: left behind by an instance that ended abruptly.
      struct stat st {};
      if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISSOCK(st.st_mode)) {
        ::unlinkat(dir.get(), name.c_str(), 0);
      }
    } else if (errno != ENOENT) {
      result.error = "cannot reach the instance socket: " + std::string(std::strerror(errno));
      return result;
    }

    UniqueFd listening = new_socket();
    if (!listening) break;
    if (::bind(listening.get(), raw, sizeof(*address)) != 0) {
      if (errno == EADDRINUSE) continue;
      result.error = "cannot bind the instance socket: " + std::string(std::strerror(errno));
      return result;
    }
    if (::listen(listening.get(), 8) != 0) {
      result.error = "cannot listen on the instance socket: " + std::string(std::strerror(errno));
      ::unlinkat(dir.get(), name.c_str(), 0);
      return result;
    }
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
      result.error = "cannot create the instance listener's wake-up descriptor";
      ::unlinkat(dir.get(), name.c_str(), 0);
      return result;
    }
    result.outcome = Outcome::primary;
    result.listener.reset(new SingleInstance(std::move(dir), name, std::move(listening),
                                             std::move(wake), std::move(notice)));
    return result;
  }
  if (result.error.empty()) {
    result.error = "cannot open the instance socket: " + std::string(std::strerror(errno));
  }
  return result;
}

SingleInstance::SingleInstance(UniqueFd dir, std::string name, UniqueFd listening, UniqueFd wake,
                               Notice notice)
    : dir_(std::move(dir)),
      name_(std::move(name)),
      listening_(std::move(listening)),
      wake_(std::move(wake)),
      notice_(std::move(notice)) {
  thread_ = threads::start_named_thread("corvane-instance",
                                        [this](std::stop_token stop) { serve(std::move(stop)); });
}

SingleInstance::~SingleInstance() { close(); }

void SingleInstance::close() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof(one));
  thread_.join();
  ::unlinkat(dir_.get(), name_.c_str(), 0);
  listening_.reset();
}

void SingleInstance::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listening_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      int connection = ::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        answer(connection);
        ::close(connection);
      }
    }
  }
}

void SingleInstance::answer(int connection) {
  if (peer_user(connection) != ::geteuid()) {
    std::fprintf(stderr, "[shell] refused a launch notice from another user\n");
    return;
  }
  std::string data;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + kNoticeTimeout;
  while (true) {
    if (!wait_ready(connection, POLLIN, deadline)) return;
    ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > kMaxNotice) return;
  }
  auto decoded = decode_notice(data);
  if (!decoded) return;
  notice_(std::move(decoded->second), std::move(decoded->first));
}

std::optional<std::filesystem::path> app_instance_socket(
    std::string_view identifier, const std::optional<std::filesystem::path>& runtime_dir,
    const std::optional<std::filesystem::path>& data_home) {
  if (runtime_dir) {
    struct stat st {};
    if (::stat(runtime_dir->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      return *runtime_dir / std::string(identifier) / "instance";
    }
  }
  if (data_home) return *data_home / std::string(identifier) / "instance";
  return std::nullopt;
}

AppInstance acquire_app_instance(std::string_view identifier, const std::vector<std::string>& args,
                                 SingleInstance::Notice notice) {
  auto data_home = xdg_data_home();
  auto socket = app_instance_socket(identifier, xdg_runtime_dir(),
                                    data_home ? std::optional(*data_home) : std::nullopt);
  if (!socket) {
    std::fprintf(stderr,
                 "[shell] neither XDG_RUNTIME_DIR nor a data directory is known: running without "
                 "the single-instance check\n");
    return {};
  }
  // The data directory's parents may not exist yet on a fresh account: made as the XDG base
  // directories are, private (a data home that exists keeps its mode); the directory itself is
  // made private by acquire.
  make_private_directories(socket->parent_path().parent_path());
  std::error_code ec;
  std::string working_dir = std::filesystem::current_path(ec).native();
  auto acquired = SingleInstance::acquire(*socket, args, working_dir, std::move(notice));
  if (acquired.outcome == SingleInstance::Outcome::notified) return {true, nullptr};
  if (acquired.outcome == SingleInstance::Outcome::failed) {
    std::fprintf(stderr, "[shell] running without the single-instance check: %s\n",
                 acquired.error.c_str());
  }
  return {false, std::move(acquired.listener)};
}

}  // namespace corvane::platform
