// insertion-apps: per application, the median time from a dictation's capture to its text
// appearing in the application, over five dictations after one warm-up, each after the text
// already there: xterm and a VTE terminal (xfce4-terminal) each running `cat` into a file,
// Chromium's textarea in a local page, mousepad (GTK), featherpad (Qt), the GTK entry of the
// desktop tests and a GTK entry after 50,000 labels (a long page's accessibility tree), under a
// window manager with the session's accessibility bus and a clipboard manager (parcellite, keeping
// the primary selection too) reading every new selection, as users run one. The time runs from the
// router's call (capture, write, paste, read-back) to the moment the text can be seen: in the file
// the terminal's `cat` writes, or in the field as the accessibility tree reads it. A key release
// adds the recording's stop and the transcription before it (dictation-e2e's stages). Each row
// gives the main loop's longest stall during its dictations too (the goal: none over 50 ms). Run it
// with scripts/bench insertion-apps; with CORVANE_TIMINGS=1 the engine's step lines and each
// dictation's time go to standard error.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/timing_switch.hpp"
#include "desktop_harness.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "fake_insertion_host.hpp"
#include "platform/linux/enchant_spell_checker.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/platform.hpp"
#include "platform/utf16.hpp"
#include "temp_dir.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Program;

constexpr int kRuns = 5;
constexpr const char* kTyped = "Then ask";
constexpr const char* kDictated = "hello world";

struct App {
  const char* name;
  std::vector<std::string> command;
  std::string instance;  // its WM_CLASS instance (a pattern)
  bool terminal;         // its text is what `cat` writes to the file
  // Its field is in a web page: a browser's own fields (the location bar, focused while the page
  // still loads) are not it.
  bool web_page = false;
};

struct Bench {
  std::shared_ptr<testing::GlibMainThread> main = std::make_shared<testing::GlibMainThread>();
  std::shared_ptr<platform::Desktop> desktop;
  std::string file;
  // The main loop's longest stall during the last application's dictations.
  std::chrono::milliseconds longest_stall{0};

  void install() {
    platform::Platform services;
    services.desktop = desktop;
    services.main_thread = main;
    services.background = std::make_shared<platform::TimerBackgroundQueue>();
    services.clock = std::shared_ptr<Clock>(&steady_clock(), [](Clock*) {});
    services.spell_checker = std::make_shared<platform::EnchantSpellChecker>();
    // The engine's step lines, each with its instant, where the timing switch asks for them.
    services.log = [](std::string_view line) {
      if (!timing_switch_on()) return;
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::fprintf(stderr, "insertion: at_us=%lld %.*s\n",
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                   static_cast<int>(line.size()), line.data());
    };
    platform::install_platform(std::move(services));
  }

  // Whether `element` lies in a web page (an ancestor is its document).
  static bool in_web_page(const std::shared_ptr<platform::AccessibleElement>& element) {
    auto current = element;
    for (int depth = 0; current && depth < 64; ++depth) {
      auto role = current->role();
      if (role && *role == platform::ElementRole::web_area) return true;
      auto parent = current->parent();
      if (!parent || !*parent) return false;
      current = std::move(*parent);
    }
    return false;
  }

  std::string text_of(const App& app, pid_t pid) {
    if (app.terminal) {
      // The file is there once the terminal runs `cat`.
      if (!std::filesystem::exists(file)) return "<none>";
      std::ifstream in(file);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }
    auto element = desktop->focused_element(pid, 150ms);
    if (!element || !*element) return "<none>";
    // Not a window or a page that is still loading: a text field.
    auto role = (*element)->role();
    auto value = (*element)->value();
    if (!role || *role != platform::ElementRole::other || !value) return "<none>";
    if (app.web_page && !in_web_page(*element)) return "<none>";
    return platform::utf8_from_utf16(*value);
  }

  // Says on standard error why `app` has no figure; the figure is then negative.
  static double failure(const App& app, const std::string& why) {
    std::fprintf(stderr, "insertion-apps: %s: %s\n", app.name, why.c_str());
    return -1;
  }

  // The median in milliseconds, or a negative number when the application never showed the text.
  double measure(const App& app) {
    longest_stall = 0ms;
    std::filesystem::remove(file);
    unsetenv("NO_AT_BRIDGE");
    // Its standard input stays open: the entry window ends at its end.
    Program program(app.command);
    setenv("NO_AT_BRIDGE", "1", 1);
    auto focused = [&] {
      Program focus({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--classname",
                     "^" + app.instance + "$", "windowfocus", "--sync"},
                    false);
      if (focus.wait() != 0) return false;
      auto front = desktop->frontmost_application();
      return front && front->pid == program.pid();
    };
    if (!eventually(focused, 60s)) return failure(app, "its window never came to the front");
    // Asked for its tree the way a capture asks, so that a browser builds it.
    auto field_ready = [&] {
      desktop->enable_accessibility(program.pid());
      return text_of(app, program.pid()).empty();
    };
    if (!eventually(field_ready, 30s)) return failure(app, "no empty field took the focus");
    Program typing({"/usr/bin/xdotool", "type", "--delay", "30", kTyped}, false);
    if (typing.wait() != 0) return failure(app, "xdotool could not type");
    std::string expected = kTyped;
    if (!eventually([&] { return text_of(app, program.pid()) == expected; }, 30s)) {
      return failure(
          app, "the typed words never showed (it shows \"" + text_of(app, program.pid()) + "\")");
    }
    std::vector<double> times;
    for (int run = 0; run <= kRuns; ++run) {
      // xterm shows nothing of its text: the first dictation follows the typed words unknown, and
      // the next ones are spaced by what the one before left, since nothing was typed between.
      expected += app.terminal && app.instance == "xterm" && run == 0
                      ? kDictated
                      : std::string(" ") + kDictated;
      testing::FakeInsertionHost host(steady_clock());
      editor_insertion::InsertionContext context(host, host.editor_replies());
      // A field is read only once the application has read the pasted text: before that it
      // cannot show it, and a call into an application that waits for our clipboard's answer
      // holds the main thread (which gives that answer) until the call's time-out.
      const std::uint64_t reads = desktop->clipboard_reads_by(program.pid());
      auto pasted = [&] {
        return app.terminal || desktop->clipboard_reads_by(program.pid()) != reads;
      };
      const auto start = std::chrono::steady_clock::now();
      bool shown = false;
      auto end = start;
      const auto stall = testing::longest_main_loop_stall(*main, [&] {
        std::thread inserting([&] {
          (void)editor_insertion::insert_dictated_text(context, kDictated, std::nullopt);
        });
        shown = eventually([&] { return pasted() && text_of(app, program.pid()) == expected; },
                           10000ms);
        end = std::chrono::steady_clock::now();
        inserting.join();
      });
      longest_stall = std::max(longest_stall, stall);
      if (!shown) {
        std::fprintf(stderr, "insertion-apps: %s shows \"%s\", not \"%s\"\n", app.name,
                     text_of(app, program.pid()).c_str(), expected.c_str());
        return -1;
      }
      const double ms = std::chrono::duration<double, std::milli>(end - start).count();
      if (timing_switch_on())
        std::fprintf(stderr, "insertion-apps: %s run=%d ms=%.2f\n", app.name, run, ms);
      if (run > 0) times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
};

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 3) {
    std::fprintf(stderr, "usage: insertion_apps_bench ENTRY_WINDOW LARGE_TREE_WINDOW\n");
    return 2;
  }
  Bench bench;
  if (!bench.main->ok()) return 1;
  // The accessibility bus up first, as a desktop session has it: the desktop asks it, never
  // starts it.
  Program bus({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
               "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
              false);
  if (bus.wait() != 0) return 1;
  bench.desktop = platform::make_x11_desktop(bench.main);
  if (!bench.desktop) {
    std::fprintf(stderr, "no usable X11 display\n");
    return 1;
  }
  bench.install();
  // The clipboard manager, in the session's private home; up once it has made its command pipe.
  const std::filesystem::path home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::filesystem::create_directories(home / ".config/parcellite");
  std::ofstream(home / ".config/parcellite/parcelliterc")
      << "[rc]\nuse_copy=true\nuse_primary=true\n";
  Program manager({"/usr/bin/parcellite", "-n"}, false);
  if (!eventually(
          [&] { return std::filesystem::exists(home / ".local/share/parcellite/fifo_cmd"); },
          30s)) {
    std::fprintf(stderr, "insertion-apps: parcellite did not start\n");
    return 1;
  }
  testing::TempDir dir;
  bench.file = (dir.path() / "received").string();
  const std::string page = (dir.path() / "page.html").string();
  std::ofstream(page) << "<!doctype html><title>Corvane page</title>"
                         "<textarea aria-label=\"Notes\" autofocus rows=8 cols=60></textarea>";
  const std::string notes = (dir.path() / "notes.txt").string();
  std::ofstream(notes).close();
  const std::string cat = "stty -icanon; exec cat > " + bench.file;
  const App apps[] = {
      {"xterm", {"/usr/bin/xterm", "-e", "sh", "-c", cat}, "xterm", true},
      {"vte",
       {"/usr/bin/xfce4-terminal", "--disable-server", "-x", "sh", "-c", cat},
       "xfce4-terminal",
       true},
      {"chromium",
       {"/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
        "--user-data-dir=" + (dir.path() / "chromium").string(), "file://" + page},
       "chromium .*",
       false,
       true},
      {"mousepad", {"/usr/bin/mousepad", notes}, "mousepad", false},
      {"featherpad", {"/usr/bin/featherpad", notes}, "featherpad", false},
      {"gtk_entry", {argv[1]}, "entry_window", false},
      {"large_tree", {argv[2], "labels", "50000"}, "large_tree_window", false},
  };
  std::string line = "insertion-apps:";
  bool failed = false;
  for (const App& app : apps) {
    const double ms = bench.measure(app);
    const auto stall = static_cast<long long>(bench.longest_stall.count());
    std::printf("%-12s %8.2f ms   main loop stall %4lld ms\n", app.name, ms, stall);
    std::fflush(stdout);
    failed = failed || ms < 0;
    char figure[96];
    std::snprintf(figure, sizeof figure, " %s_ms=%.2f %s_stall_ms=%lld", app.name, ms, app.name,
                  stall);
    line += figure;
  }
  platform::install_platform({});
  std::printf("%s runs=%d\n", line.c_str(), kRuns);
  return failed ? 1 : 0;
}
