// Another X client that holds Alt+Space, as a window manager does for its window menu: grabs it
// on the root window, writes "held" on standard output once the server has answered, and keeps
// it until it is ended. A grab that the server refuses ends it with Xlib's status 1.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "hold_shortcut: no X display\n");
    return 1;
  }
  XGrabKey(display, XKeysymToKeycode(display, XK_space), Mod1Mask, DefaultRootWindow(display),
           False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) pause();
}
