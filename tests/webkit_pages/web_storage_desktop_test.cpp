// The pages' web storage lasts from one start to the next, as users run the hub: a first run
// makes the sidebar compact, ends WebKit's network process, stores the sidebar again through the
// new one and quits at once; a second run of the shell starts with it compact. Both runs write
// only inside the private data directory: every folder there is 0700, every file 0600 (also
// what the restarted network process wrote), and nothing else appears in the (private) home. Each
// run is a process of its own (one shell per process), forked before anything of the toolkit starts
// in this one. Run directly it has no display and is skipped; the CTest entry
// webkit_pages_web_storage_desktop_xvfb runs it in a private X server and home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../support/frontend_shell.hpp"
#include "lib/app_config.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/program_paths.hpp"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kSidebarState =
    "String(document.querySelector('.hub-shell')?.dataset.sidebar ?? 'none')";
constexpr const char* kCollapse =
    "(() => { const b = document.querySelector('button[aria-label=\"Collapse sidebar\"]');"
    " if (!b) return 'no collapse button'; b.click(); return 'clicked'; })()";
constexpr const char* kStored = "String(window.localStorage.getItem('corvane.sidebar'))";

constexpr const char* kExpand =
    "(() => { const b = document.querySelector('button[aria-label=\"Expand sidebar\"]');"
    " if (!b) return 'no expand button'; b.click(); return 'clicked'; })()";

enum class Run { make_compact, expect_compact };

// The WebKit network processes this process started (their names are cut to 15 bytes).
std::vector<pid_t> network_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::FILE* stat = std::fopen((entry.path() / "stat").c_str(), "r");
    if (!stat) continue;
    int pid = 0;
    int parent = 0;
    char comm[64] = {};
    char state = 0;
    const bool read = std::fscanf(stat, "%d (%63[^)]) %c %d", &pid, comm, &state, &parent) == 4;
    std::fclose(stat);
    if (read && parent == ::getpid() && std::string(comm) == "WebKitNetworkPr" && state != 'Z') {
      found.push_back(pid);
    }
  }
  return found;
}

// One run of the hub in a shell of its own; answers the failure, or "" when the run did what it
// should.
std::string run_hub(Run run) {
  auto app_config = lib::build_app_config(lib::frontend_assets());
  if (!app_config) return app_config.error();
  GtkShell shell(testing::frontend_shell_config(*app_config, "web_storage_desktop_test"));
  shell.set_command_handler(testing::answering(testing::settled_hub_answers()));
  testing::PageProbe probe(shell);
  std::string failure;
  std::thread checker;
  RunHooks hooks;
  hooks.setup = [&]() -> expected<void, std::string> {
    if (auto made = shell.create_window(testing::page_window("hub")); !made) {
      return unexpected(made.error().message);
    }
    checker = std::thread([&] {
      std::string last;
      auto wait_within = [&](Clock::duration within, const char* script, auto met) {
        for (auto deadline = Clock::now() + within; Clock::now() < deadline;) {
          last = probe.evaluate("hub", script).value_or("(no answer)");
          if (met(last)) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
      };
      auto wait_for = [&](const char* script, auto met, const std::string& what) {
        if (wait_within(testing::kPageDeadline, script, met)) return true;
        failure = what + "; last: " + last;
        return false;
      };
      // Stores `want` through the page's own button. A write made while the web process has not
      // yet seen its network process end goes nowhere (and an earlier write the ended process had
      // not flushed is gone too), so a write that never shows is made again, by switching back
      // and forth, until one does or the deadline passes.
      auto store_after_restart = [&](const char* button, const char* back, const char* want) {
        auto stored = [&](const std::string& v) { return v == want; };
        for (auto deadline = Clock::now() + testing::kPageDeadline; Clock::now() < deadline;) {
          if (probe.evaluate("hub", kSidebarState).value_or("") != want) {
            probe.evaluate("hub", button);
          }
          if (wait_within(std::chrono::seconds(3), kStored, stored)) return true;
          probe.evaluate("hub", back);
        }
        failure = std::string("the page never stored the ") + want +
                  " sidebar after the restart; last: " + last;
        return false;
      };
      auto shown = [](const std::string& state) {
        return state != "none" && state != "(no answer)";
      };
      if (wait_for(kSidebarState, shown, "the hub's sidebar never showed")) {
        std::string state = probe.evaluate("hub", kSidebarState).value_or("(no answer)");
        if (run == Run::make_compact) {
          if (state != "expanded") {
            failure = "a fresh storage started the sidebar " + state;
          } else if (std::string clicked = probe.evaluate("hub", kCollapse).value_or("");
                     clicked != "clicked") {
            failure = "collapsing failed: " + clicked;
          } else {
            // Quits as soon as the page has written it: the write must outlive the exit.
            if (wait_for(
                    kStored, [](const std::string& v) { return v == "compact"; },
                    "the page never stored the compact sidebar")) {
              // WebKit starts a new network process when the last one ended; what that one
              // writes must be as private.
              const std::vector<pid_t> before = network_processes();
              if (before.empty()) {
                failure = "no network process of WebKit's was found";
              } else {
                for (pid_t pid : before) ::kill(pid, SIGKILL);
                // The page's storage reads from the web process's own copy, so a write can show
                // before any new network process runs: the writes wait for one, and the page
                // reading its storage meanwhile is what has the web process ask for it.
                auto restarted = [&] {
                  for (pid_t pid : network_processes()) {
                    if (std::find(before.begin(), before.end(), pid) == before.end()) return true;
                  }
                  return false;
                };
                if (!wait_within(testing::kPageDeadline, kStored,
                                 [&](const std::string&) { return restarted(); })) {
                  failure = "WebKit started no new network process";
                } else {
                  (void)(store_after_restart(kExpand, kCollapse, "expanded") &&
                         store_after_restart(kCollapse, kExpand, "compact"));
                }
              }
            }
          }
        } else if (state != "compact") {
          failure = "the second start showed the sidebar " + state + ", not compact";
        }
      }
      shell.request_exit(0);
    });
    return {};
  };
  int status = shell.run(std::move(hooks));
  if (checker.joinable()) checker.join();
  if (failure.empty() && status != 0) failure = "the shell ended with " + std::to_string(status);
  return failure;
}

// Runs `run` in a child process and answers its failure; the child is killed when it outlives the
// deadline.
std::string in_child(Run run) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string failure = run_hub(run);
    if (failure.empty()) failure = "ok";
    (void)!::write(pipe_fds[1], failure.data(), failure.size());
    ::close(pipe_fds[1]);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  bool ended = false;
  for (auto deadline = Clock::now() + 2 * testing::kPageDeadline; Clock::now() < deadline;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipe_fds[0]);
  if (!ended) return "the run did not end in time (" + said + ")";
  if (!WIFEXITED(status)) return "the run ended by signal " + std::to_string(WTERMSIG(status));
  return said == "ok" ? "" : said.empty() ? "the run said nothing" : said;
}

TEST(WebStorageDesktop, TheSidebarStaysCompactAcrossStartsAndEverythingStaysPrivate) {
  if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
  auto data_home = xdg_data_home();
  ASSERT_TRUE(data_home) << data_home.error();
  const fs::path data = *data_home / "sh.zarqo.velloth.test";
  const fs::path home = std::getenv("HOME");
  ASSERT_FALSE(fs::exists(data)) << "the session's home is not fresh";

  ASSERT_EQ(in_child(Run::make_compact), "");
  ASSERT_EQ(in_child(Run::expect_compact), "");

  ASSERT_TRUE(fs::is_directory(data / "web-data"));
  std::vector<std::string> wrong;
  auto check_mode = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      wrong.push_back(path.string() + " cannot be examined");
      return;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISDIR(st.st_mode)) {
      if (std::string(mode) != "0700")
        wrong.push_back(path.string() + " is a folder of mode " + mode);
    } else if (S_ISREG(st.st_mode)) {
      if (std::string(mode) != "0600")
        wrong.push_back(path.string() + " is a file of mode " + mode);
    } else {
      wrong.push_back(path.string() + " is neither a file nor a folder");
    }
  };
  check_mode(data);
  for (const auto& entry : fs::recursive_directory_iterator(data)) check_mode(entry.path());
  // Nothing outside the data directory but its own parents.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const fs::path path = entry.path();
    auto [end, at] = std::mismatch(data.begin(), data.end(), path.begin(), path.end());
    const bool inside = end == data.end();
    const bool parent = at == path.end();
    if (!inside && !parent) wrong.push_back(path.string() + " lies outside the data directory");
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane::platform
