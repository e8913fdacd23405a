/*
 * Counts what the X server reports on one private connection and answers questions about
 * selections, the active window and the keymap. Events reach drain_locked by two paths: a watcher
 * thread that polls the socket, and callers that make a round trip and drain the queue themselves
 * before they read a counter. mu_ guards the connection, the counters and the record of the active
 * window, while callback_mu_ guards just the layout callback. Draining only marks a layout change
 * as pending; the watcher thread takes the mark and runs the callback with neither lock held. X
 * errors are sorted by connection through a process-wide table, which a session joins first in its
 * constructor and leaves just before its connection closes.
 */
#include "platform/linux/x11_session.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

// Our connections, whose errors are absorbed; other connections' errors go to the handler that
// was installed before ours (the toolkit's).
Mutex handler_mu;
// Xlib has one error handler for the whole process, so this table is shared by all sessions and
// tells their connections from those of other code.
std::set<Display*> own_displays GUARDED_BY(handler_mu);
XErrorHandler previous_handler GUARDED_BY(handler_mu) = nullptr;
bool handler_installed GUARDED_BY(handler_mu) = false;

// Returning 0 swallows the error, so the call that caused it just reports failure or no data to
// its caller. The previous handler is copied out and called after the lock is released, so foreign
// code does not run under handler_mu.
int absorb_own_errors(Display* display, XErrorEvent* event) {
  // Read under the lock: an error on another thread may arrive while ours is being installed.
  XErrorHandler previous = nullptr;
  {
    MutexLock lock(handler_mu);
    if (own_displays.count(display)) return 0;
    previous = previous_handler;
  }
  return previous ? previous(display, event) : 0;
}

void register_display(Display* display) {
  MutexLock lock(handler_mu);
  own_displays.insert(display);
  // Installed once for the process: a second XSetErrorHandler would return absorb_own_errors
  // itself as the previous handler, and the first foreign error would then recurse without end.
  if (!handler_installed) {
    previous_handler = XSetErrorHandler(absorb_own_errors);
    handler_installed = true;
  }
}

// Takes out just the connection; the handler stays installed and passes errors of connections that
// are not in the table on to the previous one.
void unregister_display(Display* display) {
  MutexLock lock(handler_mu);
  own_displays.erase(display);
}

// One property of `window` as bytes, with its type and format; nothing when absent.
struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;
  // Counts items, not bytes: one item of format 32 fills sizeof(long) bytes, which is 8 on 64-bit
  // Linux.
  unsigned long items = 0;
};

// Accepts a property of whatever type and leaves the check of format and item count to the
// callers. A window that has gone gives nothing, as the failed request is absorbed and the call
// does not return Success.
std::optional<Property> read_property(Display* display, Window window, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is in units of 32 bits, so at most 4096 * 4 = 16384 bytes of the property are
  // fetched; a longer value is cut there.
  if (XGetWindowProperty(display, window, name, 0, 4096, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success) {
    return std::nullopt;
  }
  // Success with type None is how Xlib says that the window exists but lacks the property.
  if (type == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property property;
  property.type = type;
  property.format = format;
  property.items = items;
  // Format 32 items are longs in Xlib's buffer, whatever their wire size.
  std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  if (data) {
    property.bytes.assign(data, data + items * unit);
    XFree(data);
  }
  return property;
}

// Reads the first item alone and does not look at the type, so it serves window ids such as
// _NET_ACTIVE_WINDOW as well as numbers.
std::optional<unsigned long> cardinal_property(Display* display, Window window, Atom name) {
  auto property = read_property(display, window, name);
  if (!property || property->format != 32 || property->items < 1) return std::nullopt;
  // Copied with memcpy because the byte vector is not an array of long.
  long value;
  std::memcpy(&value, property->bytes.data(), sizeof(long));
  return static_cast<unsigned long>(value);
}

// A process id as _NET_WM_PID gives it: a 32-bit cardinal naming one process. 0, and values that
// read as negative (-1 would make a signal reach every process), name none.
std::optional<std::int32_t> process_id_property(Display* display, Window window, Atom name) {
  auto value = cardinal_property(display, window, name);
  if (!value) return std::nullopt;
  // The item sits in a long, so it is narrowed to its 32 bits first: -1 becomes 0xffffffff, which
  // is above 0x7fffffff and is refused below.
  const auto pid = static_cast<std::uint32_t>(*value);
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(pid);
}

// Takes items of 8 bits and hands the bytes on without converting them, whatever encoding the type
// names.
std::optional<std::string> text_property(Display* display, Window window, Atom name) {
  auto property = read_property(display, window, name);
  if (!property || property->format != 8) return std::nullopt;
  return std::string(property->bytes.begin(), property->bytes.end());
}

// Keysyms of the Latin-1 ranges equal their code points; those with 0x01 in the top byte carry a
// Unicode code point in the lower 24 bits. For example 0x010020ac gives U+20AC.
std::optional<Text16> text_of_keysym(KeySym sym) {
  char32_t code = 0;
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
    code = static_cast<char32_t>(sym);
  } else if ((sym & 0xff000000UL) == 0x01000000UL) {
    code = static_cast<char32_t>(sym & 0x00ffffffUL);
  } else {
    return std::nullopt;  // function keys, dead keys and legacy keysyms type no character here
  }
  // 24 bits reach 0xffffff, beyond the last Unicode code point, and such a value would not fit a
  // surrogate pair.
  if (code > 0x10ffff) return std::nullopt;
  Text16 text;
  if (code >= 0x10000) {
    // UTF-16 surrogates: U+1F600 less 0x10000 is 0xf600, whose upper ten bits 0x3d give 0xd83d and
    // whose lower ten bits 0x200 give 0xde00.
    code -= 0x10000;
    text.push_back(static_cast<char16_t>(0xd800 + (code >> 10)));
    text.push_back(static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
  } else {
    text.push_back(static_cast<char16_t>(code));
  }
  return text;
}

}  // namespace

std::unique_ptr<X11Session> X11Session::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int fixes_event = 0, fixes_error = 0;
  int xi_opcode = 0, xi_event = 0, xi_error = 0;
  // Passed in as the version this client asks for and overwritten with what the server supports;
  // the XKB versions below work the same way.
  int xi_major = 2, xi_minor = 0;
  int test_event = 0, test_error = 0, test_major = 0, test_minor = 0;
  int xkb_opcode = 0, xkb_event = 0, xkb_error = 0, xkb_major = XkbMajorVersion,
      xkb_minor = XkbMinorVersion;
  bool usable =
      XFixesQueryExtension(display, &fixes_event, &fixes_error) &&
      XQueryExtension(display, "XInputExtension", &xi_opcode, &xi_event, &xi_error) &&
      XIQueryVersion(display, &xi_major, &xi_minor) == Success &&
      XTestQueryExtension(display, &test_event, &test_error, &test_major, &test_minor) &&
      XkbQueryExtension(display, &xkb_opcode, &xkb_event, &xkb_error, &xkb_major, &xkb_minor);
  // No session owns the connection yet, so it is closed here; past this point the constructor
  // takes it over and the destructor closes it.
  if (!usable) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::unique_ptr<X11Session>(new X11Session(display, fixes_event, xi_opcode, xkb_event));
}

// Touches guarded members without the lock, which holds only because the watcher thread starts as
// the last step.
X11Session::X11Session(Display* display, int xfixes_event_base, int xi_opcode, int xkb_event_base)
    : display_(display),
      xfixes_event_base_(xfixes_event_base),
      xi_opcode_(xi_opcode),
      xkb_event_base_(xkb_event_base) {
  // Comes before the other requests, so that an error one of them raises is already absorbed.
  register_display(display_);
  Window root = DefaultRootWindow(display_);
  clipboard_atom_ = XInternAtom(display_, "CLIPBOARD", False);
  primary_atom_ = XA_PRIMARY;
  for (Atom selection : {clipboard_atom_, primary_atom_}) {
    XFixesSelectSelectionInput(display_, root, selection,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  int xres_event = 0, xres_error = 0, xres_major = 0, xres_minor = 0;
  // Version 1.2 names a client's process.
  has_xres_ = XResQueryExtension(display_, &xres_event, &xres_error) &&
              XResQueryVersion(display_, &xres_major, &xres_minor) &&
              (xres_major > 1 || (xres_major == 1 && xres_minor >= 2));

  // The devices behind XTest: what they deliver is posted by programs, not typed by the user.
  int count = 0;
  if (XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count)) {
    for (int i = 0; i < count; ++i) {
      if (devices[i].name && std::strstr(devices[i].name, "XTEST")) {
        xtest_devices_.insert(devices[i].deviceid);
      }
    }
    XIFreeDeviceInfo(devices);
  }
  // One bit for each XInput2 event type; the array must outlive the XISelectEvents call that reads
  // it through the mask.
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawKeyPress);
  XISetMask(mask_bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(mask_bits)), mask_bits};
  XISelectEvents(display_, root, &mask, 1);

  XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  // Narrows state events to changes of the group. Without it, each press of a modifier would send
  // one too.
  XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                        XkbGroupStateMask);
  // The server has taken all the selections above when this returns, so a change made after open()
  // is reported.
  XSync(display_, False);

  // The descriptor must exist before the thread that polls it. It carries one message, the request
  // to stop.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

// The order matters: the stop is requested, the write ends a poll that has no timeout, and the
// join comes before the descriptor and the display go, since the thread uses both.
X11Session::~X11Session() {
  thread_.request_stop();
  if (wake_fd_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof(one));
  }
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
  unregister_display(display_);
  XCloseDisplay(display_);
}

// Polls without holding mu_, so callers can use the connection while the thread sleeps.
void X11Session::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "corvane-x11");
  int x_fd = -1;
  {
    MutexLock lock(mu_);
    x_fd = ConnectionNumber(display_);
  }
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // A signal may interrupt poll; the loop then checks the stop request and waits again.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    bool layout_changed = false;
    {
      MutexLock lock(mu_);
      drain_locked();
      // Takes the mark and clears it in one step. It may have been set by a drain on a caller's
      // thread, in which case the callback still runs here.
      layout_changed = std::exchange(layout_changed_pending_, false);
    }
    if (layout_changed) {
      std::function<void()> callback;
      {
        MutexLock lock(callback_mu_);
        // Runs from a copy, so that the callback may itself call set_layout_changed without
        // meeting callback_mu_ held.
        callback = layout_changed_;
      }
      if (callback) callback();
    }
  }
}

void X11Session::drain_locked() {
  // XPending is asked again on each turn because may_type_locked makes a round trip, which can
  // queue more events. XNextEvent would block on an empty queue, so it is called only when
  // something is there.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
      auto* notify = reinterpret_cast<XFixesSelectionNotifyEvent*>(&event);
      ++(notify->selection == primary_atom_ ? primary_changes_ : clipboard_changes_);
    } else if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_) {
      // The payload of a generic event is fetched separately and must be given back with
      // XFreeEventData once read.
      if (XGetEventData(display_, &event.xcookie)) {
        auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
        const bool posted = xtest_devices_.count(raw->sourceid) != 0;
        if (raw->evtype == XI_RawKeyPress) {
          // Presses from XTEST devices are left out of counters_ but can still raise text_input_,
          // so the two may move apart.
          if (!posted) ++counters_.key_down;
          if (may_type_locked(raw->detail)) ++text_input_;
        } else if (raw->evtype == XI_RawButtonPress) {
          if (!posted && raw->detail == Button1) ++counters_.left_mouse_down;
          if (!posted && raw->detail == Button3) ++counters_.right_mouse_down;
          // The wheel (buttons 4 to 7) scrolls; the others select, paste or open menus.
          if (raw->detail >= Button1 && raw->detail <= Button3) ++text_input_;
        }
        XFreeEventData(display_, &event.xcookie);
      }
    } else if (event.type == xkb_event_base_) {
      auto* xkb = reinterpret_cast<XkbEvent*>(&event);
      // Xlib keeps its own copy of the keymap. Unless it is refreshed, the lookups between key
      // codes and keysyms go on answering from the old layout.
      if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
      if (xkb->any.xkb_type == XkbMapNotify || xkb->any.xkb_type == XkbNewKeyboardNotify ||
          (xkb->any.xkb_type == XkbStateNotify && (xkb->state.changed & XkbGroupStateMask))) {
        layout_changed_pending_ = true;
      }
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      layout_changed_pending_ = true;
    } else if (event.type == DestroyNotify || event.type == PropertyNotify) {
      // These arrive for windows picked with XSelectInput in active_window_locked.
      note_window_event_locked(&event);
    }
  }
}

unsigned long X11Session::atom_of(Selection selection) {
  return selection == Selection::primary ? primary_atom_ : clipboard_atom_;
}

// XSync with False keeps the queued events instead of discarding them, and its reply follows those
// the server had already sent, so the drain counts them. The number starts at 0 with the session
// and is meant for comparing two readings.
std::int64_t X11Session::change_count(Selection selection) {
  MutexLock lock(mu_);
  XSync(display_, False);
  drain_locked();
  return selection == Selection::primary ? primary_changes_ : clipboard_changes_;
}

// Shift+A leaves no shortcut modifier and counts; Control+W counts through the list below;
// Control+Shift+C and Control+Alt+W do not. Keys without a character, such as F1, also count when
// no shortcut modifier is held.
bool X11Session::may_type_locked(int key_code) {
  // Group 0, level 0 is the key's plain symbol, so the lower-case cases below match with Caps Lock
  // on as well.
  const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key_code), 0, 0);
  if (keysym == NoSymbol || IsModifierKey(keysym)) return false;
  // Read now, a moment after the press: a chord is still held then. Control, Alt (Mod1) and
  // Super (Mod4) make a shortcut of a key; Shift and AltGr (Mod5) type with it.
  XkbStateRec state{};
  // When the state cannot be read, the press is counted as typing.
  if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return true;
  const unsigned shortcut_mods = state.mods & (ControlMask | Mod1Mask | Mod4Mask);
  if (shortcut_mods == 0) return true;
  // Control alone with one of a terminal's line-editing keys erases or moves over what stands
  // before the caret (^W a word, ^U the line, ^H a character; ^A, ^E, ^B, ^F move; ^C drops the
  // line): that is the user's editing, not a shortcut.
  if (shortcut_mods != ControlMask || (state.mods & ShiftMask) != 0) return false;
  switch (keysym) {
    case XK_a:
    case XK_b:
    case XK_c:
    case XK_d:
    case XK_e:
    case XK_f:
    case XK_h:
    case XK_k:
    case XK_u:
    case XK_w:
    case XK_y:
      return true;
    default:
      return false;
  }
}

std::uint64_t X11Session::text_input_count() {
  MutexLock lock(mu_);
  XSync(display_, False);
  drain_locked();
  return text_input_;
}

InputCounters X11Session::input_counters() {
  MutexLock lock(mu_);
  XSync(display_, False);
  drain_locked();
  return counters_;
}

bool X11Session::has_owner(Selection selection) {
  MutexLock lock(mu_);
  return XGetSelectionOwner(display_, atom_of(selection)) != None;
}

void X11Session::clear_owner(Selection selection) {
  MutexLock lock(mu_);
  // With CurrentTime the server uses its own clock, so the request is not refused as older than
  // the last change of owner.
  XSetSelectionOwner(display_, atom_of(selection), None, CurrentTime);
  // The selection has no owner by the time the call returns, so other connections see it empty
  // from then on.
  XSync(display_, False);
}

// The server answers with separate values for the client id and the process id, merged here into
// one record: an XID value fills client, a PID value fills pid. Without an XID value the result is
// nothing, even if a process was named.
std::optional<X11Session::WindowClient> X11Session::window_client(unsigned long window) {
  MutexLock lock(mu_);
  if (!has_xres_ || window == None) return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(display_, 1, &spec, &count, &values) != Success) return std::nullopt;
  std::optional<WindowClient> found;
  for (long i = 0; i < count; ++i) {
    if (!found) found = WindowClient{};
    if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_XID) {
      found->client = values[i].spec.client;
    } else if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) {
      const pid_t pid = XResGetClientPid(&values[i]);
      // A process the server does not know is not given as a positive number; pid then stays 0.
      if (pid > 0) found->pid = static_cast<std::int32_t>(pid);
    }
  }
  XResClientIdsDestroy(count, values);
  if (found && found->client == 0) return std::nullopt;
  return found;
}

std::optional<X11ActiveWindow> X11Session::active_window() {
  MutexLock lock(mu_);
  return active_window_locked(true);
}

std::optional<X11ActiveWindow> X11Session::active_toplevel() {
  MutexLock lock(mu_);
  return active_window_locked(false);
}

void X11Session::note_window_event_locked(const void* raw) {
  // The comparisons below ignore late events of a window that was watched earlier and has since
  // been replaced.
  if (!kept_active_) return;
  const auto& event = *static_cast<const XEvent*>(raw);
  if (event.type == DestroyNotify && event.xdestroywindow.window == kept_active_->window) {
    kept_active_.reset();
  } else if (event.type == PropertyNotify && event.xproperty.window == kept_active_->window) {
    const Atom changed = event.xproperty.atom;
    if (changed == XA_WM_CLASS || changed == XA_WM_NAME ||
        changed == XInternAtom(display_, "_NET_WM_PID", False) ||
        changed == XInternAtom(display_, "_NET_WM_NAME", False)) {
      // Dropping the record is enough, since the next active_window_locked call reads the window
      // afresh.
      kept_active_.reset();
    }
  }
}

// Picks a starting window, answers from the kept record if it is still about that window, and
// otherwise climbs the parents until one names a process. Needs mu_ held throughout, as the
// record, the watch and the event queue must agree.
std::optional<X11ActiveWindow> X11Session::active_window_locked(bool with_focus) {
  Window root = DefaultRootWindow(display_);
  Atom active_atom = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  Atom name_atom = XInternAtom(display_, "_NET_WM_NAME", False);

  Window start = None;
  if (auto active = cardinal_property(display_, root, active_atom); active && *active != None) {
    start = *active;
  }
  Window focus = None;
  // The focus is also asked for when no active window is named, even if the caller did not want
  // it, since it is then the only starting point.
  if (with_focus || start == None) {
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
  }
  // no window manager: the focus itself says which window is in front
  if (start == None) start = focus;
  if (start == None || start == PointerRoot) return std::nullopt;
  // Neither None nor PointerRoot is a real window, so the active window stands in for the focus.
  const Window focus_window = (focus == None || focus == PointerRoot) ? start : focus;

  // The replies above came after every event the server sent before them: the kept window's end
  // or change is known by now.
  drain_locked();
  if (kept_active_ && kept_active_->window == start) {
    X11ActiveWindow found = *kept_active_;
    // The record is kept with focus 0 because the focus can move between children while the
    // toplevel stays the same; it is filled in for each call.
    found.focus = with_focus ? focus_window : 0;
    return found;
  }

  // Up from the focus (GTK focuses a child of its toplevel) to the window that names a process.
  Window window = start;
  // Stops at the root, which is no application's window, and after 16 levels, which bounds the
  // round trips.
  for (int depth = 0; depth < 16 && window != None && window != root; ++depth) {
    // Watched before it is read, so that a change after the read is seen: a window manager's
    // active window is the toplevel that names the process.
    const bool keep = depth == 0;
    if (keep) {
      // The old window may be gone already; the error this causes is absorbed.
      if (kept_active_) XSelectInput(display_, kept_active_->window, NoEventMask);
      kept_active_.reset();
      XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
    }
    if (auto pid = process_id_property(display_, window, pid_atom)) {
      X11ActiveWindow found;
      found.window = window;
      found.pid = *pid;
      XClassHint hint{nullptr, nullptr};
      if (XGetClassHint(display_, window, &hint)) {
        if (hint.res_name) found.instance = hint.res_name;
        if (hint.res_class) found.app_class = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
      found.title = text_property(display_, window, name_atom);
      if (!found.title) found.title = text_property(display_, window, XA_WM_NAME);
      if (keep) kept_active_ = found;
      found.focus = with_focus ? focus_window : 0;
      return found;
    }
    // This window names no process, so no record will be kept for it and its events are not
    // wanted.
    if (keep) XSelectInput(display_, window, NoEventMask);
    Window parent = None, root_return = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window went away during the climb, and the answer is then nothing.
    if (!XQueryTree(display_, window, &root_return, &parent, &children, &count)) break;
    if (children) XFree(children);
    window = parent;
  }
  return std::nullopt;
}

// Gives 0 when no key has this symbol; post_paste_chord refuses that value for the chords that use
// it.
std::uint16_t X11Session::keysym_v_code() {
  MutexLock lock(mu_);
  return XKeysymToKeycode(display_, XK_v);
}

std::optional<Text16> X11Session::characters_with_control(std::uint16_t key_code) {
  MutexLock lock(mu_);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display_, &min_code, &max_code);
  // Checked before the cast to KeyCode, which has 8 bits: 300 would otherwise turn into 44 and
  // name another key.
  if (key_code < min_code || key_code > max_code) return std::nullopt;
  XkbStateRec state{};
  if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  KeySym sym = NoSymbol;
  unsigned int consumed = 0;
  // Asks for the key's symbol at this state, not the control character, so a "v" key gives "v".
  // The group is packed beside the modifiers: Control (4) in group 1 makes 0x2004.
  if (!XkbLookupKeySym(display_, static_cast<KeyCode>(key_code),
                       XkbBuildCoreState(ControlMask, state.group), &consumed, &sym) ||
      sym == NoSymbol) {
    return std::nullopt;
  }
  return text_of_keysym(sym);
}

// Holds the lock from the check of the active window to the last release, so that no other
// thread's requests on this connection fall in between.
bool X11Session::post_paste_chord(PasteChord paste, std::uint16_t v_key_code, std::int32_t pid) {
  MutexLock lock(mu_);
  auto active = active_window_locked(false);
  if (!active || active->pid != pid) return false;
  std::vector<KeyCode> modifiers;
  KeyCode key = static_cast<KeyCode>(v_key_code);
  switch (paste) {
    case PasteChord::control_v:
      modifiers = {XKeysymToKeycode(display_, XK_Control_L)};
      break;
    case PasteChord::control_shift_v:
      modifiers = {XKeysymToKeycode(display_, XK_Control_L),
                   XKeysymToKeycode(display_, XK_Shift_L)};
      break;
    case PasteChord::shift_insert:
      modifiers = {XKeysymToKeycode(display_, XK_Shift_L)};
      // This chord has its own key, so v_key_code is not used.
      key = XKeysymToKeycode(display_, XK_Insert);
      break;
  }
  // Key code 0 means that the keymap has no such key. Testing all of them before the first press
  // avoids leaving a modifier held down by a chord that cannot be finished.
  if (key == 0 || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end()) {
    return false;
  }
  // The last argument is a delay, and CurrentTime is 0, so nothing waits. Control+Shift+V goes out
  // as Control down, Shift down, V down, V up, Shift up, Control up.
  for (KeyCode modifier : modifiers) XTestFakeKeyEvent(display_, modifier, True, CurrentTime);
  XTestFakeKeyEvent(display_, key, True, CurrentTime);
  XTestFakeKeyEvent(display_, key, False, CurrentTime);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  }
  // The server has handled the whole chord when this returns; true says that it was posted, not
  // that the application has pasted.
  XSync(display_, False);
  return true;
}

// The earlier callback may still be running, or run once more, after this returns, because run()
// calls a copy. What it captures must outlive that; an empty function turns the notice off.
void X11Session::set_layout_changed(std::function<void()> callback) {
  MutexLock lock(callback_mu_);
  layout_changed_ = std::move(callback);
}

}  // namespace corvane::platform
