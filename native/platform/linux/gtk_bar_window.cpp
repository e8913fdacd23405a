#include "platform/linux/gtk_bar_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

// How often the pointer is looked at while it moves outside the window: at most once in this
// time, however fast the pointer's moves arrive. Only while the window is shown: a hidden bar has
// nothing to follow the pointer for.
constexpr guint kPointerPollMs = 30;

// The pointer's moves and the changes of the active window anywhere on the desktop, as events on
// a connection of its own to the X server: XInput 2's raw motion, which the server sends to the
// root window whatever lies under the pointer or holds a grab (X11 shares no global pointer grab),
// and the root window's property changes. While nothing moves nothing arrives, and an idle program
// lets the processor sleep. GDK's own connection is left alone: the event masks it keeps on the
// root window are its own.
class DesktopWatch {
 public:
  // What arrived in one turn: the pointer moved, the active window may have changed.
  using Report = std::function<void(bool moved, bool active)>;

  // Null where the display is not X11's or its server has no XInput 2.1 (raw events whatever
  // the grabs); the caller then polls.
  static std::unique_ptr<DesktopWatch> open(GdkDisplay* gdk, Report report) {
    if (gdk == nullptr || !GDK_IS_X11_DISPLAY(gdk)) return nullptr;
    Display* display = XOpenDisplay(gdk_display_get_name(gdk));
    if (display == nullptr) return nullptr;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
      XCloseDisplay(display);
      return nullptr;
    }
    return std::unique_ptr<DesktopWatch>(new DesktopWatch(display, opcode, std::move(report)));
  }

  DesktopWatch(const DesktopWatch&) = delete;
  DesktopWatch& operator=(const DesktopWatch&) = delete;
  ~DesktopWatch() {
    if (source_ != 0) g_source_remove(source_);
    XCloseDisplay(display_);
  }

 private:
  DesktopWatch(Display* display, int xi_opcode, Report report)
      : display_(display),
        xi_opcode_(xi_opcode),
        active_atom_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)),
        report_(std::move(report)) {
    const Window root = DefaultRootWindow(display_);
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    XISelectEvents(display_, root, &mask, 1);
    XSelectInput(display_, root, PropertyChangeMask);
    XSync(display_, False);
    source_ =
        g_unix_fd_add(ConnectionNumber(display_),
                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
  }

  static gboolean on_readable(gint, GIOCondition condition, gpointer self) {
    auto* me = static_cast<DesktopWatch*>(self);
    bool moved = false, active = false;
    // XPending reads what the socket holds; what Xlib had queued before is read as well.
    while (XPending(me->display_) > 0) {
      XEvent event;
      XNextEvent(me->display_, &event);
      if (event.type == GenericEvent && event.xcookie.extension == me->xi_opcode_ &&
          event.xcookie.evtype == XI_RawMotion) {
        moved = true;
      } else if (event.type == PropertyNotify && event.xproperty.atom == me->active_atom_) {
        active = true;
      }
    }
    const bool lost = (condition & (G_IO_HUP | G_IO_ERR)) != 0;
    if (lost) me->source_ = 0;
    // The report may end the watch (the bar hidden): nothing of it is touched afterwards.
    if (moved || active) Report(me->report_)(moved, active);
    return lost ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  Display* display_;
  int xi_opcode_;
  Atom active_atom_;
  Report report_;
  guint source_ = 0;
};

class GtkBarWindow final : public BarWindow {
 public:
  explicit GtkBarWindow(GtkWidget* toplevel) : window_(toplevel) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    GtkWindow* w = GTK_WINDOW(window_);
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_))) gtk_widget_hide(child);
    gtk_widget_set_app_paintable(window_, TRUE);
    // See-through only where a compositor runs; elsewhere the window takes the shape of what
    // it paints (see on_draw).
    if (!gtk_widget_get_realized(window_)) {
      GdkScreen* screen = gtk_widget_get_screen(window_);
      GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
      if (rgba && gdk_screen_is_composited(screen)) gtk_widget_set_visual(window_, rgba);
    }
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_stick(w);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
    handlers_.push_back(g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this));
    handlers_.push_back(
        g_signal_connect(window_, "motion-notify-event", G_CALLBACK(on_motion), this));
    handlers_.push_back(
        g_signal_connect(window_, "leave-notify-event", G_CALLBACK(on_crossing), this));
    handlers_.push_back(
        g_signal_connect(window_, "enter-notify-event", G_CALLBACK(on_crossing), this));
    handlers_.push_back(
        g_signal_connect(window_, "button-press-event", G_CALLBACK(on_button), this));
    handlers_.push_back(g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this));
    screen_ = gtk_widget_get_screen(window_);
    monitors_handler_ =
        g_signal_connect(screen_, "monitors-changed", G_CALLBACK(on_monitors), this);
    if (gtk_widget_get_visible(window_)) start_following();
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
    top_left_ = {x, y};
    size_ = {width, height};
    if (gtk_widget_get_realized(window_)) apply_input_shape();
  }

  ~GtkBarWindow() override {
    stop_following();
    if (screen_ != nullptr) g_signal_handler_disconnect(screen_, monitors_handler_);
    if (reshape_source_ != 0) g_source_remove(reshape_source_);
    if (shape_ != nullptr) cairo_region_destroy(shape_);
    if (painted_ != nullptr) cairo_surface_destroy(painted_);
    if (window_ != nullptr) {
      if (tick_ != 0) gtk_widget_remove_tick_callback(window_, tick_);
      for (gulong id : handlers_) g_signal_handler_disconnect(window_, id);
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
  }

  void set_observer(BarWindowObserver* observer) override { observer_ = observer; }
  bool exists() override { return window_ != nullptr; }

  std::optional<BarRect> frame() override {
    if (!window_) return std::nullopt;
    return BarRect{static_cast<double>(top_left_.x),
                   desktop_height() - (top_left_.y + size_.height),
                   static_cast<double>(size_.width), static_cast<double>(size_.height)};
  }

  void set_frame(const BarRect& f) override {
    if (!window_) return;
    const int width = std::max(1, static_cast<int>(std::lround(f.width)));
    const int height = std::max(1, static_cast<int>(std::lround(f.height)));
    const int x = static_cast<int>(std::lround(f.x));
    const int y = static_cast<int>(std::lround(desktop_height() - (f.y + f.height)));
    top_left_ = {x, y};
    size_ = {width, height};
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_widget_set_size_request(window_, width, height);
    gtk_window_resize(w, width, height);
    gtk_window_move(w, x, y);
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) {
      // Realised: move and size at once, so the frame and the painting agree on this turn.
      gdk_window_move_resize(gdk, x, y, width, height);
    }
    reshape_for(width, height);
    apply_input_shape();
    gtk_widget_queue_draw(window_);
  }

  void set_ignores_pointer(bool ignores) override {
    ignores_pointer_ = ignores;
    apply_input_shape();
  }

  void set_visible(bool visible) override {
    if (!window_) return;
    if (visible) {
      gtk_widget_show(window_);
      gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
      if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_raise(gdk);
      apply_input_shape();
      start_following();
    } else {
      stop_following();
      gtk_widget_hide(window_);
    }
  }

  void redraw() override {
    if (!window_) return;
    // The shape follows what is painted from here, not from the drawing: a window whose shape
    // is empty for a moment (a control fading in) is not drawn again. One state change asks
    // for several redraws at once: they are painted and shaped once, just before the toolkit
    // draws (or by the drawing itself, when a frame's tick asked for it).
    painted_stale_ = true;
    if (shaped() && reshape_source_ == 0) {
      reshape_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE + 10, on_reshape, this, nullptr);
    }
    gtk_widget_queue_draw(window_);
  }

  void want_frames(bool want) override {
    if (!window_) return;
    if (want && tick_ == 0) {
      tick_ = gtk_widget_add_tick_callback(window_, on_tick, this, nullptr);
    } else if (!want && tick_ != 0) {
      gtk_widget_remove_tick_callback(window_, tick_);
      tick_ = 0;
    }
  }

  std::vector<BarScreen> screens() override {
    std::vector<BarScreen> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    const double height = desktop_height();
    const int n = gdk_display_get_n_monitors(display);
    // The primary monitor leads, as the bar's placement expects.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary != nullptr) out.push_back(describe(primary, height));
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      if (m != primary) out.push_back(describe(m, height));
    }
    return out;
  }

  std::optional<BarScreen> window_screen() override {
    auto f = frame();
    if (!f) return std::nullopt;
    std::optional<BarScreen> best;
    double best_area = -1;
    for (const BarScreen& s : screens()) {
      const double w =
          std::min(f->x + f->width, s.frame.x + s.frame.width) - std::max(f->x, s.frame.x);
      const double h =
          std::min(f->y + f->height, s.frame.y + s.frame.height) - std::max(f->y, s.frame.y);
      const double area = w > 0 && h > 0 ? w * h : 0;
      if (area > best_area) {
        best_area = area;
        best = s;
      }
    }
    return best;
  }

  std::optional<BarPoint> pointer() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (device == nullptr) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(device, nullptr, &x, &y);
    return BarPoint{static_cast<double>(x), desktop_height() - y};
  }

  bool active_window_full_screen() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const Window root = DefaultRootWindow(x);
    const auto active = read_atoms(
        x, root, gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (active.empty() || active[0] == 0) return false;
    const Atom full = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_FULLSCREEN");
    gdk_x11_display_error_trap_push(display);
    const auto states = read_atoms(
        x, active[0], gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), XA_ATOM);
    gdk_x11_display_error_trap_pop_ignored(display);
    return std::find(states.begin(), states.end(), full) != states.end();
  }

  bool reduce_motion() override {
    gboolean animations = TRUE;
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    }
    return animations == FALSE;
  }

  void popup_menu(const std::string& title, const std::vector<BarMenuItem>& items,
                  std::function<void(std::uint8_t)> chosen) override {
    if (!window_) return;
    GtkWidget* menu = gtk_menu_new();
    atk_object_set_name(gtk_widget_get_accessible(menu), title.c_str());
    auto* shared = new std::function<void(std::uint8_t)>(std::move(chosen));
    g_object_set_data_full(G_OBJECT(menu), "corvane-chosen", shared, [](gpointer p) {
      delete static_cast<std::function<void(std::uint8_t)>*>(p);
    });
    for (const BarMenuItem& item : items) {
      GtkWidget* entry = gtk_menu_item_new_with_label(item.title.c_str());
      g_object_set_data(G_OBJECT(entry), "corvane-code", GUINT_TO_POINTER(item.code));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer menu_ptr) {
                         auto* fn = static_cast<std::function<void(std::uint8_t)>*>(
                             g_object_get_data(G_OBJECT(menu_ptr), "corvane-chosen"));
                         const auto code = static_cast<std::uint8_t>(
                             GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(it), "corvane-code")));
                         if (fn && *fn) (*fn)(code);
                       }),
                       menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), window_, nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                       // Destroyed on the next turn, after the chosen item's activate ran.
                       g_idle_add(
                           +[](gpointer m) -> gboolean {
                             gtk_widget_destroy(GTK_WIDGET(m));
                             return G_SOURCE_REMOVE;
                           },
                           shell);
                     }),
                     nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  }

 private:
  struct Point {
    int x = 0, y = 0;
  };
  struct Size {
    int width = 0, height = 0;
  };

  // The height of the whole desktop in points: the bottom edge of the lowest monitor.
  static double desktop_height() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return 0;
    int bottom = 0;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle g;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
      bottom = std::max(bottom, g.y + g.height);
    }
    return bottom;
  }

  static BarScreen describe(GdkMonitor* monitor, double height) {
    GdkRectangle g, work;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &work);
    const auto up = [height](const GdkRectangle& r) {
      return BarRect{static_cast<double>(r.x), height - (r.y + r.height),
                     static_cast<double>(r.width), static_cast<double>(r.height)};
    };
    return BarScreen{up(g), up(work), static_cast<double>(gdk_monitor_get_scale_factor(monitor))};
  }

  static std::vector<unsigned long> read_atoms(Display* x, Window w, Atom property, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, w, property, 0, 64, False, type, &actual, &format, &count, &after,
                           &data) != Success) {
      return out;
    }
    if (data != nullptr && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  void apply_input_shape() {
    if (!window_ || !gtk_widget_get_realized(window_)) return;
    if (ignores_pointer_) {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
  }

  void report_pointer() {
    if (observer_ != nullptr) observer_->pointer_moved();
  }

  // Without a compositor nothing shows through a window: what the observer leaves clear would
  // be black. The observer paints into an image instead, the window's shape becomes the part
  // it covered, and the image is copied in.
  // What the observer paints at `width` x `height` points, in an image of the window's device
  // pixels.
  cairo_surface_t* paint_offscreen(int width, int height) {
    const int scale = gtk_widget_get_scale_factor(window_);
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(image, scale, scale);
    cairo_t* offscreen = cairo_create(image);
    if (observer_ != nullptr) observer_->paint(offscreen, width, height);
    cairo_destroy(offscreen);
    return image;
  }

  // Makes the window's shape the part of `image` that is painted.
  void shape_to(cairo_surface_t* image, int width, int height) {
    // The shape is counted in the window's own (logical) pixels: the image is brought down to
    // them first, as the region cannot follow a surface's device scale.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* to_mask = cairo_create(mask);
    cairo_set_source_surface(to_mask, image, 0, 0);
    cairo_paint(to_mask);
    cairo_destroy(to_mask);
    cairo_surface_flush(mask);
    cairo_region_t* covered = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    // Only a change of shape is sent: the exposure a new shape causes paints the same again.
    if (shape_ == nullptr || !cairo_region_equal(shape_, covered)) {
      gtk_widget_shape_combine_region(window_, covered);
      if (shape_ != nullptr) cairo_region_destroy(shape_);
      shape_ = covered;
    } else {
      cairo_region_destroy(covered);
    }
  }

  bool shaped() const {
    return window_ != nullptr && gtk_widget_get_realized(window_) &&
           !gdk_screen_is_composited(gtk_widget_get_screen(window_));
  }

  // A new size or a new painting needs its shape before it is drawn: the old shape may cover
  // none of it, and a window shaped to nothing is never drawn. The painting is kept for the
  // drawing that follows, until something asks for a redraw.
  void reshape_for(int width, int height) {
    if (!shaped()) return;
    if (painted_ != nullptr) cairo_surface_destroy(painted_);
    painted_ = paint_offscreen(width, height);
    painted_size_ = {width, height};
    painted_scale_ = gtk_widget_get_scale_factor(window_);
    painted_stale_ = false;
    shape_to(painted_, width, height);
  }

  static gboolean on_reshape(gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    me->reshape_source_ = 0;
    if (me->window_ != nullptr && me->painted_stale_)
      me->reshape_for(me->size_.width, me->size_.height);
    return G_SOURCE_REMOVE;
  }

  void paint_shaped(GtkWidget* widget, cairo_t* cr) {
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    if (painted_ == nullptr || painted_stale_ || painted_size_.width != width ||
        painted_size_.height != height || painted_scale_ != gtk_widget_get_scale_factor(widget)) {
      reshape_for(width, height);
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, painted_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    if (me->shaped()) {
      me->paint_shaped(widget, cr);
      return FALSE;
    }
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (me->observer_ != nullptr) {
      me->observer_->paint(cr, gtk_widget_get_allocated_width(widget),
                           gtk_widget_get_allocated_height(widget));
    }
    // The window's own handler adds nothing: it is app-paintable and its child is hidden.
    return FALSE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self) {
    static_cast<GtkBarWindow*>(self)->report_pointer();
    return FALSE;
  }

  static gboolean on_crossing(GtkWidget*, GdkEventCrossing*, gpointer self) {
    static_cast<GtkBarWindow*>(self)->report_pointer();
    return FALSE;
  }

  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    if (event->type != GDK_BUTTON_PRESS || me->observer_ == nullptr) return FALSE;
    if (event->button != 1 && event->button != 3) return FALSE;
    const double height = gtk_widget_get_allocated_height(widget);
    me->observer_->clicked(event->x, height - event->y, event->button == 3);
    return TRUE;
  }

  static void on_realize(GtkWidget*, gpointer self) {
    static_cast<GtkBarWindow*>(self)->apply_input_shape();
  }

  static void on_monitors(GdkScreen*, gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    if (me->observer_ != nullptr) me->observer_->screens_changed();
  }

  static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    if (me->observer_ != nullptr) me->observer_->frame_tick();
    return G_SOURCE_CONTINUE;
  }

  // What changed while the window was hidden (the pointer, the active window) is reported one
  // pace after it is shown again, as a move would be.
  void start_following() {
    if (following_) return;
    following_ = true;
    watch_ = DesktopWatch::open(gtk_widget_get_display(window_), [this](bool moved, bool active) {
      if (moved) pointer_moved_somewhere();
      if (active) check_active_window();
    });
    if (watch_ == nullptr) {
      poll_source_ = g_timeout_add(kPointerPollMs, on_poll, this);
      return;
    }
    moved_in_pace_ = true;
    pace_source_ = g_timeout_add(kPointerPollMs, on_pace, this);
  }
  void stop_following() {
    following_ = false;
    watch_.reset();
    if (poll_source_ != 0) g_source_remove(std::exchange(poll_source_, 0));
    if (pace_source_ != 0) g_source_remove(std::exchange(pace_source_, 0));
  }

  // A move is looked at at once, and the moves after it once per pace while they go on.
  void pointer_moved_somewhere() {
    if (pace_source_ != 0) {
      moved_in_pace_ = true;
      return;
    }
    check_pointer();
    check_active_window();
    moved_in_pace_ = false;
    if (following_ && pace_source_ == 0)
      pace_source_ = g_timeout_add(kPointerPollMs, on_pace, this);
  }

  static gboolean on_pace(gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    if (me->window_ == nullptr || !std::exchange(me->moved_in_pace_, false)) {
      me->pace_source_ = 0;
      return G_SOURCE_REMOVE;
    }
    me->check_pointer();
    me->check_active_window();
    return G_SOURCE_CONTINUE;
  }

  // Where the desktop watch cannot be had.
  static gboolean on_poll(gpointer self) {
    auto* me = static_cast<GtkBarWindow*>(self);
    if (me->window_ == nullptr) {
      me->poll_source_ = 0;
      return G_SOURCE_REMOVE;
    }
    me->check_pointer();
    me->check_active_window();
    return G_SOURCE_CONTINUE;
  }

  void check_pointer() {
    if (window_ == nullptr) return;
    if (auto p = pointer()) {
      const bool moved = !last_pointer_ || p->x != last_pointer_->x || p->y != last_pointer_->y;
      last_pointer_ = p;
      if (moved) report_pointer();
    }
  }

  void check_active_window() {
    if (window_ == nullptr) return;
    const unsigned long active = active_window();
    if (active != last_active_) {
      last_active_ = active;
      if (observer_ != nullptr) observer_->active_window_changed();
    }
  }

  unsigned long active_window() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return 0;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const auto active =
        read_atoms(x, DefaultRootWindow(x),
                   gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return active.empty() ? 0 : active[0];
  }

  GtkWidget* window_;
  GdkScreen* screen_ = nullptr;
  cairo_region_t* shape_ = nullptr;  // the window's shape, where no compositor runs
  // The last painting, which the shape was made from, at its logical size and scale factor;
  // stale once a redraw is asked for.
  cairo_surface_t* painted_ = nullptr;
  Size painted_size_;
  int painted_scale_ = 0;
  bool painted_stale_ = true;
  guint reshape_source_ = 0;
  BarWindowObserver* observer_ = nullptr;
  std::vector<gulong> handlers_;
  gulong monitors_handler_ = 0;
  bool following_ = false;  // shown: the pointer and the active window are followed
  std::unique_ptr<DesktopWatch> watch_;
  guint poll_source_ = 0;  // the fallback's poll, without a watch
  guint pace_source_ = 0;  // while the pointer moves
  bool moved_in_pace_ = false;
  guint tick_ = 0;
  bool ignores_pointer_ = false;
  Point top_left_;
  Size size_;
  std::optional<BarPoint> last_pointer_;
  unsigned long last_active_ = 0;
};

}  // namespace

std::unique_ptr<BarWindow> make_gtk_bar_window(GtkWidget* toplevel) {
  return std::make_unique<GtkBarWindow>(toplevel);
}

}  // namespace corvane::platform
