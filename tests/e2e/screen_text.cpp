// screen-text PID TEXT
// screen-text --press PID NAME
// screen-text --click PID NAME
// screen-text --where PID NAME
// screen-text --focused PID
//
// The whole-application tests read what a page shows, and press its buttons, through the same
// accessibility tree a screen reader uses. The first form succeeds when the program PID shows
// TEXT: an object that is showing, whose name or text contains it. The second presses the showing
// object named exactly NAME that has an action (its first, as a screen reader's activation does).
// The third clicks that object as a user does: the tree only tells where it is on the screen, and
// the pointer moves to its centre and presses the first button there (XTest). The click is refused
// when the point is off the screen or another program's window is on top there, since the user's
// click would not reach the object either; it prints where it clicked. The fourth prints the
// centre of that object on the screen as "X Y", for a test that moves the pointer there itself.
// The fifth prints the whole text of the program's focused editable object, as a screen reader
// reads the field the user types into; it reads every object's attributes on the way, which is
// what makes a browser build its page's tree. Exit status 0 when found (and pressed or clicked, or
// printed), 1 when not, 2 on bad usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 20000;

struct Search {
  std::string_view text;
  bool press = false;  // --press and --click: look for the control named exactly `text`
  int visited = 0;
  AtspiAccessible* target = nullptr;  // the control to press, once the walk has ended
};

bool contains(const gchar* value, std::string_view text) {
  return value != nullptr && std::string_view(value).find(text) != std::string_view::npos;
}

bool showing(AtspiAccessible* node) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return shown;
}

bool enabled(AtspiAccessible* node) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  bool usable = states && atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
  if (states) g_object_unref(states);
  return usable;
}

bool shows_text(AtspiAccessible* node, Search& search, int depth) {
  if (depth > kMaxDepth || ++search.visited > kMaxNodes) return false;
  bool found = false;
  if (showing(node) && search.press) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    const bool named = name != nullptr && search.text == name;
    g_free(name);
    if (named && enabled(node)) {
      if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
        if (atspi_action_get_n_actions(action, nullptr) > 0) {
          // The last match wins: a page's dialog comes after the controls it covers.
          if (search.target) g_object_unref(search.target);
          search.target = static_cast<AtspiAccessible*>(g_object_ref(node));
        }
        g_object_unref(action);
      }
    }
  } else if (showing(node)) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    found = contains(name, search.text);
    g_free(name);
    if (!found) {
      if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        gint count = atspi_text_get_character_count(text, nullptr);
        if (count > 0) {
          gchar* value = atspi_text_get_text(text, 0, count, nullptr);
          found = contains(value, search.text);
          g_free(value);
        }
        g_object_unref(text);
      }
    }
  }
  gint children = found ? 0 : atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children && !found; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    found = shows_text(child, search, depth + 1);
    g_object_unref(child);
  }
  return found;
}

// The pid a window's owner set (_NET_WM_PID), or 0.
long window_pid(Display* display, Window window) {
  const Atom property = XInternAtom(display, "_NET_WM_PID", True);
  if (property == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

// The owner of the window tree under `window`: its own pid, else the first one a descendant names
// (a window manager's frame holds the program's window).
long owner_below(Display* display, Window window, int depth) {
  if (long pid = window_pid(display, window)) return pid;
  if (depth > 3) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  long pid = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && pid == 0; ++i)
      pid = owner_below(display, children[i], depth + 1);
  }
  if (children) XFree(children);
  return pid;
}

// The owner of the topmost mapped top-level window at (x, y), or 0 when none names one.
long owner_at(Display* display, int x, int y) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr, unused = 0;
  unsigned int count = 0;
  long pid = 0;
  if (XQueryTree(display, root, &unused, &parent, &children, &count)) {
    // Stacking order: the last child is on top.
    for (unsigned int i = count; i-- > 0;) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable || attributes.c_class == InputOnly) {
        continue;
      }
      if (x >= attributes.x && y >= attributes.y && x < attributes.x + attributes.width &&
          y < attributes.y + attributes.height) {
        pid = owner_below(display, children[i], 0);
        break;
      }
    }
  }
  if (children) XFree(children);
  return pid;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The focused editable object with a text interface below `node`, or nullptr; the caller unrefs it.
AtspiAccessible* focused_text(AtspiAccessible* node, int depth, int& visited) {
  if (depth > kMaxDepth || ++visited > kMaxNodes) return nullptr;
  if (GHashTable* attributes = atspi_accessible_get_attributes(node, nullptr)) {
    g_hash_table_unref(attributes);
  }
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                       atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
  if (states) g_object_unref(states);
  if (focused) {
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
      g_object_unref(text);
      return static_cast<AtspiAccessible*>(g_object_ref(node));
    }
  }
  AtspiAccessible* found = nullptr;
  gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children && !found; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    found = focused_text(child, depth + 1, visited);
    g_object_unref(child);
  }
  return found;
}

// Prints the whole text of `node`'s focused object; false when there is none.
bool print_focused_text(AtspiAccessible* node) {
  int visited = 0;
  AtspiAccessible* focused = focused_text(node, 0, visited);
  if (!focused) return false;
  AtspiText* text = atspi_accessible_get_text_iface(focused);
  gint count = text ? atspi_text_get_character_count(text, nullptr) : -1;
  gchar* value = count >= 0 ? atspi_text_get_text(text, 0, count, nullptr) : nullptr;
  if (value) std::printf("%s\n", value);
  const bool read = value != nullptr;
  g_free(value);
  if (text) g_object_unref(text);
  g_object_unref(focused);
  return read;
}

// Clicks the centre of `target` with the pointer, as a user of program `pid` would.
bool click(AtspiAccessible* target, long pid, std::string_view name) {
  AtspiComponent* component = atspi_accessible_get_component_iface(target);
  AtspiRect* extents =
      component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)
                : nullptr;
  if (component) g_object_unref(component);
  if (!extents) {
    std::fprintf(stderr, "screen-text: \"%.*s\" has no place on the screen\n",
                 static_cast<int>(name.size()), name.data());
    return false;
  }
  const int x = extents->x + extents->width / 2, y = extents->y + extents->height / 2;
  const bool sized = extents->width > 0 && extents->height > 0;
  g_free(extents);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // A window that goes away while the tree is read is no reason to end.
  XSetErrorHandler(ignore_errors);
  const Screen* screen = DefaultScreenOfDisplay(display);
  bool clicked = false;
  if (!sized || x < 0 || y < 0 || x >= WidthOfScreen(screen) || y >= HeightOfScreen(screen)) {
    std::fprintf(stderr, "screen-text: \"%.*s\" is not on the screen (centre %d,%d)\n",
                 static_cast<int>(name.size()), name.data(), x, y);
  } else if (long owner = owner_at(display, x, y); owner != 0 && owner != pid) {
    std::fprintf(stderr, "screen-text: \"%.*s\" at %d,%d is under a window of process %ld\n",
                 static_cast<int>(name.size()), name.data(), x, y, owner);
  } else {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    std::printf("clicked \"%.*s\" at %d,%d\n", static_cast<int>(name.size()), name.data(), x, y);
    clicked = true;
  }
  XCloseDisplay(display);
  return clicked;
}

}  // namespace

int main(int argc, char** argv) {
  const bool press = argc == 4 && std::string_view(argv[1]) == "--press";
  const bool pointer = argc == 4 && std::string_view(argv[1]) == "--click";
  const bool where = argc == 4 && std::string_view(argv[1]) == "--where";
  const bool focused = argc == 3 && std::string_view(argv[1]) == "--focused";
  if (argc != 3 && !press && !pointer && !where) {
    std::fprintf(stderr,
                 "usage: screen-text PID TEXT | screen-text --press|--click|--where PID NAME | "
                 "screen-text --focused PID\n");
    return 2;
  }
  if (press || pointer || where || focused) ++argv;
  const long pid = std::strtol(argv[1], nullptr, 10);
  if (atspi_init() > 1) return 1;
  atspi_set_timeout(2000, 0);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  bool found = false;
  gint apps = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
  for (gint i = 0; i < apps && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (static_cast<long>(atspi_accessible_get_process_id(app, nullptr)) == pid && focused) {
      found = print_focused_text(app);
    } else if (static_cast<long>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
      Search search{argv[2], press || pointer || where};
      found = shows_text(app, search, 0);
      if (search.target && pointer) {
        found = click(search.target, pid, search.text);
        g_object_unref(search.target);
      } else if (search.target && where) {
        AtspiComponent* component = atspi_accessible_get_component_iface(search.target);
        AtspiRect* box =
            component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)
                      : nullptr;
        found = box != nullptr && box->width > 0 && box->height > 0;
        if (found) std::printf("%d %d\n", box->x + box->width / 2, box->y + box->height / 2);
        if (box) g_free(box);
        if (component) g_object_unref(component);
        g_object_unref(search.target);
      } else if (search.target) {
        AtspiAction* action = atspi_accessible_get_action_iface(search.target);
        found = action && atspi_action_do_action(action, 0, nullptr);
        if (action) g_object_unref(action);
        g_object_unref(search.target);
      }
    }
    g_object_unref(app);
  }
  if (desktop) g_object_unref(desktop);
  return found ? 0 : 1;
}
