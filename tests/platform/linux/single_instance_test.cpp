#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../../support/eventually.hpp"
#include "../../support/temp_dir.hpp"
#include "base/mutex.hpp"
#include "base/unique_fd.hpp"

namespace corvane::platform {
namespace {

struct Notices {
  Mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::vector<std::string>, std::string>> received GUARDED_BY(mutex);

  SingleInstance::Notice callback() {
    return [this](std::vector<std::string> args, std::string dir) {
      {
        MutexLock lock(mutex);
        received.emplace_back(std::move(args), std::move(dir));
      }
      arrived.notify_all();
    };
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    MutexLock lock(mutex);
    return lock.wait_for(arrived, timeout,
                         [&]() REQUIRES(mutex) { return received.size() >= count; });
  }
};

// The address of the socket at `path`, however long the temporary directory's path is: through
// a descriptor of its directory, held while the address is in use.
struct Address {
  explicit Address(const std::filesystem::path& path)
      : dir(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dir.get(),
                  path.filename().c_str());
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
  static constexpr socklen_t size = sizeof(sockaddr_un);

  UniqueFd dir;
  sockaddr_un address{};
};

// Connects to `path` and sends raw bytes, as a foreign or broken launcher would.
void send_raw(const std::filesystem::path& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const Address address(path);
  if (::connect(fd, address.get(), Address::size) == 0) {
    [[maybe_unused]] ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
  }
  ::close(fd);
}

TEST(SingleInstance, ALaterLaunchTellsTheRunningInstanceItsArgumentsAndEnds) {
  testing::TempDir dir;
  auto socket = dir.path() / "app" / "instance";
  Notices notices;
  auto first = SingleInstance::acquire(socket, {"corvane"}, "/first", notices.callback());
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::primary) << first.error;
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = SingleInstance::acquire(socket, {"corvane", "--x", "", "ünï"}, "/work/here", {});
  EXPECT_EQ(second.outcome, SingleInstance::Outcome::notified);
  EXPECT_EQ(second.listener, nullptr);
  ASSERT_TRUE(notices.wait_for(1, testing::kPatience));
  {
    MutexLock lock(notices.mutex);
    EXPECT_EQ(notices.received[0].first, (std::vector<std::string>{"corvane", "--x", "", "ünï"}));
    EXPECT_EQ(notices.received[0].second, "/work/here");
  }

  // After the instance ends, the next launch is the instance.
  first.listener.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
  auto third = SingleInstance::acquire(socket, {"corvane"}, "/", {});
  EXPECT_EQ(third.outcome, SingleInstance::Outcome::primary) << third.error;
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsReplaced) {
  testing::TempDir dir;
  auto socket = dir.path() / "instance";
  {
    // Bound and never listened on, as after a crash: connecting is refused.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const Address address(socket);
    ASSERT_EQ(::bind(fd, address.get(), Address::size), 0);
    ::close(fd);
  }
  Notices notices;
  auto acquired = SingleInstance::acquire(socket, {"corvane"}, "/", notices.callback());
  ASSERT_EQ(acquired.outcome, SingleInstance::Outcome::primary) << acquired.error;
  auto later = SingleInstance::acquire(socket, {"again"}, "/", {});
  EXPECT_EQ(later.outcome, SingleInstance::Outcome::notified);
  EXPECT_TRUE(notices.wait_for(1, testing::kPatience));
}

TEST(SingleInstance, MalformedAndOversizedNoticesAreIgnored) {
  testing::TempDir dir;
  auto socket = dir.path() / "instance";
  Notices notices;
  auto acquired = SingleInstance::acquire(socket, {"corvane"}, "/", notices.callback());
  ASSERT_EQ(acquired.outcome, SingleInstance::Outcome::primary);
  send_raw(socket, "");                                  // nothing at all
  send_raw(socket, std::string("/dir\0arg", 8));         // not ended by NUL
  send_raw(socket, std::string(70 * 1024, 'a') + '\0');  // over 64 KiB
  // The listener still answers a proper notice afterwards.
  send_raw(socket, std::string("/ok\0arg\0", 8));
  ASSERT_TRUE(notices.wait_for(1, testing::kPatience));
  MutexLock lock(notices.mutex);
  ASSERT_EQ(notices.received.size(), 1u);
  EXPECT_EQ(notices.received[0].second, "/ok");
  EXPECT_EQ(notices.received[0].first, std::vector<std::string>{"arg"});
}

TEST(SingleInstance, ANoticeFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  auto socket = dir.path() / "open" / "instance";
  Notices notices;
  auto acquired = SingleInstance::acquire(socket, {"corvane"}, "/", notices.callback());
  ASSERT_EQ(acquired.outcome, SingleInstance::Outcome::primary);
  // Make the socket reachable, as a careless directory would, so only the peer check is left.
  ASSERT_EQ(::chmod(socket.parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    send_raw(socket, std::string("/evil\0arg\0", 10));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Our own notice after it still arrives, and it is the only one.
  send_raw(socket, std::string("/mine\0", 6));
  ASSERT_TRUE(notices.wait_for(1, testing::kPatience));
  MutexLock lock(notices.mutex);
  ASSERT_EQ(notices.received.size(), 1u);
  EXPECT_EQ(notices.received[0].second, "/mine");
}

// Whoever else can write to the socket's directory could listen in our place: such a directory
// means no single-instance check, and nothing is sent or created there.
TEST(SingleInstance, ADirectoryThatIsNotThisUsersPrivateOneFails) {
  const struct {
    const char* name;
    mode_t mode;
    bool other_owner;
  } cases[] = {
      {"readable by others", 0755, false},
      {"writable by all", 0777, false},
      {"sticky and writable by all", 01777, false},
      {"another user's", 0700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && ::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory over";
    testing::TempDir dir;
    const auto shared = dir.path() / "app";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    }
    auto acquired = SingleInstance::acquire(shared / "instance", {"corvane"}, "/", {});
    EXPECT_EQ(acquired.outcome, SingleInstance::Outcome::failed);
    EXPECT_EQ(acquired.listener, nullptr);
    EXPECT_NE(acquired.error.find("is not this user's private directory"), std::string::npos)
        << acquired.error;
    EXPECT_FALSE(std::filesystem::exists(shared / "instance"));
  }
}

// A listener of another user at our socket's path hears nothing from a later launch.
TEST(SingleInstance, AListenerOfAnotherUserIsToldNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  testing::TempDir dir;
  const auto socket = dir.path() / "app" / "instance";
  ASSERT_EQ(::mkdir(socket.parent_path().c_str(), 0700), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Bound while still root (the directory is ours), listening as nobody: the peer credentials
    // a connecting launch sees are those of the listen.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const Address address(socket);
    if (::bind(fd, address.get(), Address::size) != 0) ::_exit(2);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (::listen(fd, 1) != 0) ::_exit(4);
    [[maybe_unused]] ssize_t ready = ::write(report[1], "L", 1);
    alarm(30);
    int connection = ::accept(fd, nullptr, nullptr);
    std::string received;
    char buffer[256];
    ssize_t n;
    while (connection >= 0 && (n = ::read(connection, buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string count = std::to_string(received.size());
    [[maybe_unused]] ssize_t sent = ::write(report[1], count.data(), count.size());
    ::_exit(0);
  }
  ::close(report[1]);
  char listening = 0;
  ASSERT_EQ(::read(report[0], &listening, 1), 1) << "the other user's listener did not start";
  auto acquired = SingleInstance::acquire(socket, {"corvane", "--secret"}, "/home/me", {});
  EXPECT_EQ(acquired.outcome, SingleInstance::Outcome::failed);
  EXPECT_NE(acquired.error.find("held by user 65534"), std::string::npos) << acquired.error;
  std::string heard;
  char buffer[32];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) {
    heard.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(heard, "0") << "bytes the other user's listener received";
}

// A runtime directory that others may write to (a shared /tmp) is not where the socket goes:
// there a stranger could take the folder's name first. The private data directory serves.
TEST(SingleInstance, TheSocketGoesToTheDataDirectoryWhereTheRuntimeOneIsShared) {
  testing::TempDir dir;
  const std::filesystem::path data = dir.path() / "data";
  struct Case {
    const char* name;
    std::optional<mode_t> runtime_mode;  // none: no runtime directory
    bool other_owner;
    bool in_runtime;
  } cases[] = {
      {"this user's private one", 0700, false, true},
      {"readable by others, writable by none", 0755, false, true},
      {"sticky and writable by all", 01777, false, false},
      {"writable by its group", 0770, false, false},
      {"another user's", 0700, true, false},
      {"none", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_owner && ::geteuid() != 0) continue;  // needs root to hand a directory over
    const std::filesystem::path runtime = dir.path() / c.name;
    if (c.runtime_mode) {
      ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(runtime.c_str(), *c.runtime_mode), 0);
      if (c.other_owner) {
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
      }
    }
    EXPECT_EQ(app_instance_socket("sh.test.app", runtime, data),
              (c.in_runtime ? runtime : data) / "sh.test.app" / "instance");
  }
  EXPECT_EQ(app_instance_socket("sh.test.app", std::nullopt, std::nullopt), std::nullopt);
}

// Two launches of the application's instance check with XDG_RUNTIME_DIR (unset when none) and
// XDG_DATA_HOME as given; the first one's notices go to `notices`. The environment is restored.
std::pair<AppInstance, AppInstance> two_launches(
    const std::optional<std::filesystem::path>& runtime, const std::filesystem::path& data_home,
    Notices& notices) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"XDG_RUNTIME_DIR", {}}, {"XDG_DATA_HOME", {}}};
  for (auto& v : saved) {
    if (const char* value = std::getenv(v.name)) v.value = value;
  }
  if (runtime) {
    ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  AppInstance first = acquire_app_instance("sh.test.app", {"corvane"}, notices.callback());
  AppInstance second = acquire_app_instance("sh.test.app", {"corvane", "again"}, {});
  for (const auto& v : saved) {
    if (v.value) {
      ::setenv(v.name, v.value->c_str(), 1);
    } else {
      ::unsetenv(v.name);
    }
  }
  return {std::move(first), std::move(second)};
}

// The attack: a stranger made our folder in a shared runtime directory first. Two launches still
// find each other, through the data directory, instead of both running on one database.
TEST(SingleInstance, AStrangersFolderInASharedRuntimeDirectoryLeavesTheCheckOn) {
  testing::TempDir dir;
  const std::filesystem::path shared = dir.path() / "shared-tmp";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // Where a stranger cannot be made (not root), a folder of the wrong mode stands in: either is
  // refused as a place for the socket.
  ASSERT_EQ(::mkdir((shared / "sh.test.app").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((shared / "sh.test.app").c_str(), 0777), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((shared / "sh.test.app").c_str(), 65534, 65534), 0);
  }
  Notices notices;
  auto [first, second] = two_launches(shared, dir.path() / "fresh" / "data", notices);
  EXPECT_FALSE(first.notified);
  ASSERT_NE(first.listener, nullptr) << "the first launch runs without the check";
  EXPECT_TRUE(second.notified) << "the second launch did not find the first";
  ASSERT_TRUE(notices.wait_for(1, std::chrono::seconds(30))) << "the first heard nothing";
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "fresh/data/sh.test.app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(shared / "sh.test.app")) << "wrote into the shared folder";
}

// A data directory's path can be longer than a socket address holds (108 bytes): two launches
// still find each other there, instead of both running on one database. A data home that does
// not exist yet is made private, as the XDG base directories are.
TEST(SingleInstance, ALongDataPathWithoutARuntimeDirectoryKeepsTheCheck) {
  testing::TempDir dir;
  const std::filesystem::path home = dir.path() / "fresh" / std::string(120, 'h') / "data";
  // The usual umask, under which a directory made without a mode of its own is 0755.
  const mode_t umask = ::umask(022);
  Notices notices;
  auto [first, second] = two_launches(std::nullopt, home, notices);
  ::umask(umask);
  EXPECT_FALSE(first.notified);
  ASSERT_NE(first.listener, nullptr) << "the first launch runs without the check";
  EXPECT_TRUE(second.notified) << "the second launch did not find the first";
  ASSERT_TRUE(notices.wait_for(1, testing::kPatience)) << "the first heard nothing";
  for (const auto& made : {dir.path() / "fresh", home.parent_path(), home, home / "sh.test.app"}) {
    SCOPED_TRACE(made.native());
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  first.listener.reset();
  EXPECT_FALSE(std::filesystem::exists(home / "sh.test.app" / "instance"))
      << "the socket outlived its instance";
}

}  // namespace
}  // namespace corvane::platform
