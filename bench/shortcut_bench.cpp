// shortcut: from a key press of the registered shortcut, sent through XTest, to the recorder's
// capture started (the dictation's recording snapshot reached the windows), in the whole core
// on an X server (run it under Xvfb through scripts/bench shortcut). One warm-up, then 20 runs;
// each run holds the key until the recording shows, lets it go and waits for the dictation to
// end (dismissing what a too-short recording leaves) before the next press.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "keyboard_world.hpp"

// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using corvane::shortcut::testing::eventually;
using corvane::shortcut::testing::KeyboardWorld;

constexpr int kRuns = 20;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Presses or lets go of Alt+Space, the default shortcut.
void send_shortcut(Display* display, bool down) {
  KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
  KeyCode space = XKeysymToKeycode(display, XK_space);
  if (down) {
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, space, True, CurrentTime);
  } else {
    XTestFakeKeyEvent(display, space, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
  }
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: shortcut_bench MODEL_DIR WORKER_PROGRAM\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::vector<double> times;
  {
    KeyboardWorld app(argv[1], argv[2]);
    if (auto failed = app.start(); !failed.empty()) {
      std::fprintf(stderr, "%s\n", failed.c_str());
      return 1;
    }
    for (int run = 0; run <= kRuns; ++run) {
      const std::size_t recordings = app.states("recording");
      const auto pressed = std::chrono::steady_clock::now();
      send_shortcut(display, true);
      if (!eventually([&] { return app.states("recording") > recordings; }, 10s, 200us)) {
        std::fprintf(stderr, "run %d: no recording started; last state %s\n", run,
                     app.last_state().c_str());
        return 1;
      }
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed)
              .count();
      if (run > 0) times.push_back(ms);
      send_shortcut(display, false);
      auto under_way = [&] {
        const std::string state = app.last_state();
        for (const char* status : {"recording", "transcribing", "inserting"}) {
          if (state.find("\"status\":\"" + std::string(status) + "\"") != std::string::npos) {
            return true;
          }
        }
        return false;
      };
      if (!eventually([&] { return !under_way(); }, 120s)) {
        std::fprintf(stderr, "run %d: the dictation did not end; last state %s\n", run,
                     app.last_state().c_str());
        return 1;
      }
      if (app.last_state().find("\"status\":\"error\"") != std::string::npos) {
        auto dismissed = app.running->shell.invoke_as("hub", "dismiss_error")->wait(10s);
        if (!dismissed || !dismissed->ok) {
          std::fprintf(stderr, "run %d: the error could not be dismissed\n", run);
          return 1;
        }
      }
    }
  }
  XCloseDisplay(display);
  std::printf("runs=%d fastest_ms=%.1f slowest_ms=%.1f\n", kRuns,
              *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()));
  std::printf("shortcut: press_to_capture_ms=%.1f\n", median(times));
  return 0;
}
