// focus-cycle WINDOW OTHER CYCLES
//
// Gives the keyboard focus to WINDOW and then to OTHER, CYCLES times, as a user clicking between
// two programs does (through the window manager: the _NET_ACTIVE_WINDOW request a pager sends),
// and measures how quickly WINDOW's program answers its event loop's pings meanwhile. A ping is
// the window manager's _NET_WM_PING: the program's main loop answers it as soon as it gets to
// it, so the round trip is the time that loop was busy with other work.
//
// Each cycle waits until WINDOW is the active window, then pings it five times in a row and keeps
// the longest round trip; the same five pings are made once more with the focus left where it
// is, as the baseline. The output is one line:
//   focused_ms=MEDIAN_OF_CYCLES baseline_ms=MEDIAN_OF_CYCLES cycles=N
// Exit status 0, 1 when a focus change or a ping went unanswered for 10 s, 2 on bad usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);
constexpr int kPings = 5;

Display* display = nullptr;
Window root = 0;
Atom active_atom = 0, protocols_atom = 0, ping_atom = 0;

Window active_window() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = 0;
  if (XGetWindowProperty(display, root, active_atom, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && count == 1) {
    active = *reinterpret_cast<Window*>(data);
  }
  if (data != nullptr) XFree(data);
  return active;
}

// Asks the window manager to activate `window` and waits until it is the active window.
bool activate(Window window) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = active_atom;
  request.xclient.format = 32;
  request.xclient.data.l[0] = 2;  // from a pager: the user's own choice
  request.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  const auto deadline = Clock::now() + kPatience;
  while (active_window() != window) {
    if (Clock::now() > deadline) return false;
    XEvent event;
    while (XPending(display) > 0) XNextEvent(display, &event);
    struct timespec pause {
      0, 1'000'000
    };
    nanosleep(&pause, nullptr);
  }
  return true;
}

// One ping of `window`'s program; the round trip in milliseconds, or a negative value when no
// answer came in time. The answer is the same message sent back to the root window.
double ping(Window window, long serial) {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = protocols_atom;
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(ping_atom);
  message.xclient.data.l[1] = serial;
  message.xclient.data.l[2] = static_cast<long>(window);
  const auto sent = Clock::now();
  XSendEvent(display, window, False, NoEventMask, &message);
  XFlush(display);
  const auto deadline = sent + kPatience;
  while (Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == protocols_atom &&
          static_cast<Atom>(event.xclient.data.l[0]) == ping_atom &&
          event.xclient.data.l[1] == serial) {
        return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      }
    }
    struct timespec pause {
      0, 200'000
    };
    nanosleep(&pause, nullptr);
  }
  return -1;
}

double longest_of_pings(Window window, long& serial) {
  double longest = 0;
  for (int i = 0; i < kPings; ++i) {
    const double ms = ping(window, ++serial);
    if (ms < 0) return -1;
    longest = std::max(longest, ms);
  }
  return longest;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: focus-cycle WINDOW OTHER CYCLES\n");
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const Window other = std::strtoul(argv[2], nullptr, 0);
  const int cycles = std::atoi(argv[3]);
  display = XOpenDisplay(nullptr);
  if (display == nullptr || window == 0 || other == 0 || cycles <= 0) {
    std::fprintf(stderr, "focus-cycle: no X display, or a bad argument\n");
    return 2;
  }
  root = DefaultRootWindow(display);
  active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  protocols_atom = XInternAtom(display, "WM_PROTOCOLS", False);
  ping_atom = XInternAtom(display, "_NET_WM_PING", False);
  // The program answers on the root window, to those who listen there.
  XSelectInput(display, root, SubstructureNotifyMask);

  std::vector<double> focused, baseline;
  long serial = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    if (!activate(window)) {
      std::fprintf(stderr, "focus-cycle: cycle %d: the window never became active\n", cycle);
      return 1;
    }
    const double after_focus = longest_of_pings(window, serial);
    const double resting = longest_of_pings(window, serial);
    if (after_focus < 0 || resting < 0) {
      std::fprintf(stderr, "focus-cycle: cycle %d: a ping went unanswered\n", cycle);
      return 1;
    }
    focused.push_back(after_focus);
    baseline.push_back(resting);
    if (!activate(other)) {
      std::fprintf(stderr, "focus-cycle: cycle %d: the other window never became active\n", cycle);
      return 1;
    }
  }
  std::printf("focused_ms=%.1f baseline_ms=%.1f cycles=%d\n", median(focused), median(baseline),
              cycles);
  XCloseDisplay(display);
  return 0;
}
