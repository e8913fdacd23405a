// The PulseAudio pieces against a private PulseAudio daemon of the test's own (no hardware
// modules, anonymous access on a socket in a temporary runtime directory).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../../support/eventually.hpp"
#include "../../support/temp_dir.hpp"
#include "platform/linux/permission_probes.hpp"
#include "platform/linux/pulse_sound_player.hpp"

extern char** environ;

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shell's own lookup decides, and its exit status 0 means the program was found.
bool on_path(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class PulseTest : public ::testing::Test {
 protected:
  // Points PulseAudio's client library at the private daemon. The runtime path matches the socket
  // that start_daemon() asks for, PULSE_SERVER is cleared because it would take precedence, and
  // HOME moves so that the user's own settings are not read. This must run before a test makes its
  // first connection.
  void SetUp() override {
    fs::create_directories(runtime_dir(), ec_);
    fs::permissions(tmp_.path(), fs::perms::owner_all, ec_);
    fs::permissions(runtime_dir(), fs::perms::owner_all, ec_);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", (runtime_dir() / "pulse").c_str(), 1);
    ::setenv("HOME", tmp_.path().c_str(), 1);
    ::unsetenv("PULSE_SERVER");
  }
  void TearDown() override { stop_daemon(); }

  fs::path runtime_dir() const { return tmp_ / "runtime"; }

  // False means that no usable daemon came up, and the tests then skip instead of failing.
  bool start_daemon() {
    if (!on_path("pulseaudio") || !on_path("pactl")) return false;
    std::string socket = "module-native-protocol-unix auth-anonymous=1 socket=" +
                         (runtime_dir() / "pulse" / "native").string();
    // "-n" skips the default startup script, so the socket module given with "-L" is the one
    // module asked for. Staying in the foreground keeps daemon_ the pid of the server itself, and
    // the idle time of -1 stops it from exiting between clients.
    const char* argv[] = {"pulseaudio",
                          "--daemonize=no",
                          "-n",
                          "--exit-idle-time=-1",
                          "--high-priority=no",
                          "--realtime=no",
                          "--log-target=stderr",
                          "--log-level=0",
                          "-L",
                          socket.c_str(),
                          nullptr};
    if (posix_spawnp(&daemon_, "pulseaudio", nullptr, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      return false;
    }
    // A successful spawn says nothing about the socket yet, so this polls until the server
    // answers.
    return testing::eventually([&] { return run("pactl info"); });
  }

  // The guard matters because kill() with pid 0 would signal the test's own process group. Waiting
  // for the exit leaves no zombie and ends the daemon before its directory is removed; resetting
  // the pid makes a second call do nothing.
  void stop_daemon() {
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    int status = 0;
    ::waitpid(daemon_, &status, 0);
    daemon_ = 0;
  }

  corvane::testing::TempDir tmp_;
  std::error_code ec_;
  pid_t daemon_ = 0;
};

TEST_F(PulseTest, WithoutAServerNothingIsListedAndSoundsAreSkipped) {
  // Refused at once rather than waiting out the probe's limit: a limit far beyond what a loaded
  // machine adds tells the two apart.
  constexpr auto kLimit = std::chrono::minutes(5);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pulse_lists_input_source(kLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLimit) << "the probe waited out its limit";
  PulseSoundPlayer player(fs::path(CORVANE_BINARY_DIR) / "resources" / "sounds");
  EXPECT_FALSE(player.play_clip("recording-start", 0.2f));
  // Has no result to check: it just has to come back without a server.
  player.play("recording-stop", 0.2f);
}

// The same daemon is asked twice, so the sine source loaded in between is what turns the answer
// from false to true.
TEST_F(PulseTest, OnlyARealSourceCountsAsAnInputDevice) {
  if (!start_daemon()) GTEST_SKIP() << "no PulseAudio daemon could be started here";
  ASSERT_TRUE(
      run("pactl load-module module-null-sink sink_name=testsink rate=48000 channels=2 "
          "norewinds=1"));
  // The null sink's monitor is a source too, but not a microphone.
  EXPECT_FALSE(pulse_lists_input_source());
  ASSERT_TRUE(
      run("pactl load-module module-sine-source source_name=sine440 frequency=440 "
          "rate=48000"));
  EXPECT_TRUE(pulse_lists_input_source());
}

TEST_F(PulseTest, ClipsPlayToTheServer) {
  if (!start_daemon()) GTEST_SKIP() << "no PulseAudio daemon could be started here";
  ASSERT_TRUE(
      run("pactl load-module module-null-sink sink_name=testsink rate=48000 channels=2 "
          "norewinds=1"));
  // With no hardware modules loaded, the null sink gives the clips somewhere to play.
  ASSERT_TRUE(run("pactl set-default-sink testsink"));
  PulseSoundPlayer player(fs::path(CORVANE_BINARY_DIR) / "resources" / "sounds");
  EXPECT_TRUE(player.play_clip("recording-start", 0.2f));
  EXPECT_TRUE(player.play_clip("recording-stop", 1.0f));
  EXPECT_FALSE(player.play_clip("Glass", 0.2f));
  // This path leads back to a clip that plays by its plain name, yet it is refused: a clip is
  // chosen by name, not by path.
  EXPECT_FALSE(player.play_clip("../sounds/recording-start", 0.2f));
  EXPECT_FALSE(player.play_clip("", 0.2f));
}

}  // namespace
}  // namespace corvane::platform
