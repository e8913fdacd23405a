#include "platform/linux/web_window.hpp"

#include <cairo.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "base/json_writer.hpp"

namespace corvane::platform {
namespace {

constexpr const char* kMessageHandler = "corvane";

// Injected at document start into every page's main world, before any script of the page.
constexpr const char* kBridgeScript = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.corvane;
  const listeners = new Map();
  const invoke = async (command, args = {}) => {
    const answer = JSON.parse(
      await channel.postMessage({ command: String(command), args: JSON.stringify(args) }));
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  const listen = (event, handler) => {
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    const entry = (record) => handler(record);
    handlers.add(entry);
    return () => { handlers.delete(entry); };
  };
  const deliver = (event, payload, target) => {
    const handlers = listeners.get(event);
    if (!handlers || handlers.size === 0) return;
    const record = Object.freeze({ event, payload: JSON.parse(payload),
                                   target: target === "" ? null : target });
    for (const handler of [...handlers]) {
      try { handler(record); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, "__corvane", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__corvaneDeliver", { value: deliver });
})();)JS";

// Where no compositor runs, a window cannot be see-through: its corners would show black. Such a
// page is told to draw square corners instead.
constexpr const char* kOpaqueWindowStyle = ":root { --window-corner-radius: 0px; }";

// The header bar's button that opens the application menu, named as the desktop names it.
constexpr const char* kMenuButtonName = "Main Menu";

// The one page function through which events arrive; its arguments carry the event.
constexpr const char* kDeliverBody = "window.__corvaneDeliver(event, payload, target);";

std::string valid_utf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The answer of a page call on its way from the answering thread to the main thread. It owns
// its references to the page's reply and script context: whatever becomes of the task that
// carries it (run, or dropped because the loop ended first), they are released exactly once, on
// the main thread, where the shell destroys its tasks.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope)
      : reply_(reply), context_(context), envelope_(std::move(envelope)) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish() {
    JSCValue* value = jsc_value_new_string(context_, envelope_.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* const reply_;
  JSCContext* const context_;
  const std::string envelope_;
};

std::string property_text(JSCValue* object, const char* name, bool* ok) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    gchar* raw = jsc_value_to_string(value);
    text = raw;
    g_free(raw);
  } else {
    *ok = false;
  }
  if (value) g_object_unref(value);
  return text;
}

void delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  // A page that is loading, or has no bridge, misses the event, as a page that does not listen.
  if (error) g_error_free(error);
}

}  // namespace

WebWindow::WebWindow(WebKitWebContext* context, const AppScheme* app, const WindowOptions& options,
                     const WebWindowCallbacks* callbacks)
    : label_(options.label),
      decorated_(options.decorated),
      focusable_(options.focusable),
      app_(app),
      callbacks_(callbacks) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), options.decorated);
  gtk_window_set_resizable(GTK_WINDOW(window_), options.resizable);
  gtk_window_set_keep_above(GTK_WINDOW(window_), options.always_on_top);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), options.focusable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window_), options.focusable);
  if (options.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (options.visible_on_all_workspaces) gtk_window_stick(GTK_WINDOW(window_));
  // A see-through window needs a compositor; without one the page draws an opaque window.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  const bool transparent = options.transparent && rgba && gdk_screen_is_composited(screen);
  if (transparent) {
    gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  accel_group_ = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);
  if (options.transparent && !transparent) {
    WebKitUserStyleSheet* opaque =
        webkit_user_style_sheet_new(kOpaqueWindowStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, opaque);
    webkit_user_style_sheet_unref(opaque);
  }
  g_signal_connect(content_, "script-message-with-reply-received::corvane", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                         nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_ended), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(window_, "show", G_CALLBACK(on_shown), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_hidden), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);

  menu_actions_.on_action = [this](const std::string& id) {
    if (callbacks_->on_menu_action) callbacks_->on_menu_action(id);
  };
  menu_actions_.on_standard = [this](StandardAction action) { carry_out(action); };

  gtk_widget_show_all(box_);
  webkit_web_view_load_uri(view_, app_page_uri(*app_, options.page).c_str());
  if (options.visible) show();
}

WebWindow::~WebWindow() {
  if (!destroyed_) {
    destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, kMessageHandler);
  g_object_unref(content_);
  // A panel's unattached menu is held here; a header bar's belongs to its button.
  if (!header_ && primary_menu_) {
    gtk_widget_destroy(primary_menu_);
    g_object_unref(primary_menu_);
  }
  g_object_unref(accel_group_);
}

void WebWindow::show() {
  gtk_widget_show(window_);
  // Presenting gives the keyboard focus, even to a window that refuses it where no window
  // manager decides: only ordinary windows that take focus are presented.
  if (focusable_ && !panel_) gtk_window_present(GTK_WINDOW(window_));
}

void WebWindow::hide() { gtk_widget_hide(window_); }

void WebWindow::focus() {
  gtk_widget_show(window_);
  if (focusable_) gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
}

bool WebWindow::focused() { return gtk_window_is_active(GTK_WINDOW(window_)); }

bool WebWindow::in_front() {
  if (focused()) return true;
  // While a key grab is active (a held global shortcut) and until its end has been handled, the
  // toolkit counts its window as inactive; the window manager's active window still says which
  // window the user is in.
  GdkWindow* own = gtk_widget_get_window(window_);
  if (!own || !gtk_widget_get_visible(window_)) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(window_));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!active) return false;
  const bool same = active == own;
  g_object_unref(active);
  return same;
}

bool WebWindow::visible() { return gtk_widget_get_visible(window_); }

void WebWindow::move(ScreenPoint position) {
  // GTK places windows in logical pixels.
  int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_move(GTK_WINDOW(window_), position.x / scale, position.y / scale);
}

void WebWindow::resize(int width, int height) {
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

ScreenRect WebWindow::frame() {
  int scale = gtk_widget_get_scale_factor(window_);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return ScreenRect{x * scale, y * scale, width * scale, height * scale};
}

void WebWindow::maximize() { gtk_window_maximize(GTK_WINDOW(window_)); }

void WebWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(window_)); }

bool WebWindow::maximized() { return gtk_window_is_maximized(GTK_WINDOW(window_)); }

void WebWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void WebWindow::set_level(WindowLevel level) {
  // X11 knows one layer above ordinary windows; both raised levels use it.
  gtk_window_set_keep_above(GTK_WINDOW(window_), level != WindowLevel::normal);
}

void WebWindow::make_panel(PanelStyle style) {
  panel_ = true;
  GtkWindow* window = GTK_WINDOW(window_);
  // A window manager keeps a utility window above every other window of its application (openbox
  // makes it transient for the group): a panel that takes the focus, a note panel, would then
  // stay above the hub and whatever the hub shows, such as a dictation's recovery card, also when
  // the hub is brought to the front. It stays above other windows only while it has the focus.
  if (!style.takes_focus) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_accept_focus(window, focusable_ && style.takes_focus);
  // A panel is shown without taking the focus; one that takes focus gets it when focused.
  gtk_window_set_focus_on_map(window, FALSE);
  if (!style.takes_focus) focusable_ = false;
}

bool WebWindow::start_dragging() {
  if (!press_) return false;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_->button), press_->x_root,
                             press_->y_root, press_->time);
  press_.reset();
  return true;
}

void WebWindow::add_window_buttons() {
  if (header_) return;
  // A header bar is the window's title area as GTK applications have it: the desktop's
  // decoration layout (gtk-decoration-layout) says which controls it shows and on which side,
  // and the theme draws them. The window manager then leaves the window undecorated.
  header_ = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
  gtk_header_bar_set_title(GTK_HEADER_BAR(header_), gtk_window_get_title(GTK_WINDOW(window_)));
  menu_button_ = gtk_menu_button_new();
  gtk_button_set_image(GTK_BUTTON(menu_button_),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(menu_button_, kMenuButtonName);
  atk_object_set_name(gtk_widget_get_accessible(menu_button_), kMenuButtonName);
  gtk_widget_set_can_focus(menu_button_, FALSE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header_), menu_button_);
  gtk_widget_show_all(header_);
  // Shown once there is a menu to open.
  gtk_widget_hide(menu_button_);
  // A title bar is chosen before the window system's window is made.
  const bool shown = gtk_widget_get_visible(window_);
  if (gtk_widget_get_realized(window_)) {
    gtk_widget_hide(window_);
    gtk_widget_unrealize(window_);
  }
  gtk_window_set_decorated(GTK_WINDOW(window_), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window_), header_);
  if (shown) show();
}

void WebWindow::set_in_taskbar(bool in_taskbar) {
  if (!panel_) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), !in_taskbar);
}

ShellResult<> WebWindow::set_menu(const Menu& menu) {
  if (header_ || !decorated_) {
    // The application menu is the first submenu; the others (editing, the window) are the
    // page's own keys and context menu, which accelerators on the window would take away.
    const bool application_menu =
        !menu.items.empty() && menu.items.front().kind == MenuItem::Kind::submenu;
    GtkWidget* built = nullptr;
    if (application_menu) {
      auto made = build_menu(menu.items.front().items, accel_group_, &menu_actions_);
      if (!made) return unexpected(made.error());
      built = *made;
      gtk_widget_show_all(built);
    }
    if (header_) {
      if (!built) {
        gtk_widget_hide(menu_button_);
        return {};
      }
      GtkWidget* old = primary_menu_;
      primary_menu_ = built;
      gtk_menu_button_set_popup(GTK_MENU_BUTTON(menu_button_), primary_menu_);
      if (old) gtk_widget_destroy(old);
      // The accelerators act only while the button that holds their menu is on the screen.
      gtk_widget_show(menu_button_);
      return {};
    }
    // A panel shows no menu, but the application menu's keys (Quit, Settings) act in it as in
    // every other window: its menu is kept unattached, where GTK lets hidden items take their
    // accelerators.
    if (built) g_object_ref_sink(built);
    if (primary_menu_) {
      gtk_widget_destroy(primary_menu_);
      g_object_unref(primary_menu_);
    }
    primary_menu_ = built;
    return {};
  }
  auto bar = build_menu_bar(menu, accel_group_, &menu_actions_);
  if (!bar) return unexpected(bar.error());
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  menu_bar_ = *bar;
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_, 0);
  gtk_widget_show_all(menu_bar_);
  return {};
}

void WebWindow::set_notice(const std::string& text) {
  if (text.empty()) {
    if (notice_) gtk_widget_hide(notice_);
    return;
  }
  if (!notice_) {
    notice_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(notice_), GTK_MESSAGE_WARNING);
    notice_label_ = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(notice_label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(notice_label_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(notice_))),
                      notice_label_);
    gtk_box_pack_start(GTK_BOX(box_), notice_, FALSE, FALSE, 0);
    // Under the menu bar, where a decorated window has one.
    gtk_box_reorder_child(GTK_BOX(box_), notice_, menu_bar_ ? 1 : 0);
  }
  gtk_label_set_text(GTK_LABEL(notice_label_), text.c_str());
  gtk_widget_show_all(notice_);
}

void WebWindow::deliver_event(std::string_view event, std::string_view payload_json,
                              std::string_view target) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(valid_utf8(event).c_str()));
  g_variant_builder_add(&args, "{sv}", "payload",
                        g_variant_new_string(valid_utf8(payload_json).c_str()));
  g_variant_builder_add(&args, "{sv}", "target", g_variant_new_string(valid_utf8(target).c_str()));
  // The view only reads the arguments and never takes the builder's floating reference: sunk
  // and dropped here, or every event delivered to a page stays in memory.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view_, kDeliverBody, -1, arguments, nullptr,
                                                 nullptr, nullptr, delivered, nullptr);
  g_variant_unref(arguments);
}

void WebWindow::terminate_web_process() { webkit_web_view_terminate_web_process(view_); }

void WebWindow::snapshot_png(const std::string& path, std::function<void(bool)> done) {
  struct Request {
    std::string path;
    std::function<void(bool)> done;
  };
  auto* request = new Request{path, std::move(done)};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Request*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        bool written = false;
        if (surface) {
          written =
              cairo_surface_write_to_png(surface, pending->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        if (error) g_error_free(error);
        pending->done(written);
        delete pending;
      },
      request);
}

void WebWindow::page_text(std::function<void(std::optional<std::string>)> done) {
  // A fixed script: nothing of the caller's goes into it.
  evaluate_test_script("document.body ? document.body.innerText : null", std::move(done));
}

void WebWindow::evaluate_test_script(const std::string& script,
                                     std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::optional<std::string> text;
        if (value && jsc_value_is_string(value)) {
          gchar* raw = jsc_value_to_string(value);
          text = raw;
          g_free(raw);
        }
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        (*callback)(std::move(text));
      },
      new Done(std::move(done)));
}

void WebWindow::report(WindowEvent::Kind kind) {
  WindowEvent event;
  event.label = label_;
  event.kind = kind;
  if (callbacks_->on_event) callbacks_->on_event(event);
}

void WebWindow::carry_out(StandardAction action) {
  const char* command = nullptr;
  switch (action) {
    case StandardAction::quit:
      if (callbacks_->on_quit) callbacks_->on_quit();
      return;
    case StandardAction::close_window:
      gtk_window_close(GTK_WINDOW(window_));
      return;
    case StandardAction::minimize:
      gtk_window_iconify(GTK_WINDOW(window_));
      return;
    case StandardAction::undo:
      command = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case StandardAction::redo:
      command = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case StandardAction::cut:
      command = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case StandardAction::copy:
      command = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case StandardAction::paste:
      command = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case StandardAction::select_all:
      command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
  }
  webkit_web_view_execute_editing_command(view_, command);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  WindowEvent event;
  event.label = window->label_;
  event.kind = WindowEvent::Kind::close_requested;
  if (window->callbacks_->on_event) window->callbacks_->on_event(event);
  return event.close_prevented ? TRUE : FALSE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  window->destroyed_ = true;
  window->report(WindowEvent::Kind::destroyed);
}

void WebWindow::on_active(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->report(window->focused() ? WindowEvent::Kind::focused : WindowEvent::Kind::unfocused);
}

void WebWindow::on_shown(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->callbacks_->on_visibility) window->callbacks_->on_visibility(window->label_, true);
}

void WebWindow::on_hidden(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->press_.reset();
  if (window->callbacks_->on_visibility) window->callbacks_->on_visibility(window->label_, false);
}

gboolean WebWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    window->press_ = Press{event->button, static_cast<int>(event->x_root),
                           static_cast<int>(event->y_root), event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    window->press_.reset();
  }
  return FALSE;  // the page sees every press and release
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_uri(*window->app_, uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    std::fprintf(stderr, "[shell] refused navigation of window %s away from the application\n",
                 window->label_.c_str());
  }
  // Another origin, or a new window: refused.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WebWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void WebWindow::on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                 gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  // The page's state is gone with its process: say so before the reload begins.
  window->report(WindowEvent::Kind::page_reset);
  window->reset_reported_ = true;
  webkit_web_view_reload(view);
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (event != WEBKIT_LOAD_STARTED) return;
  bool first = window->loads_started_++ == 0;
  if (!first && !window->reset_reported_) window->report(WindowEvent::Kind::page_reset);
  window->reset_reported_ = false;
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  bool ok = jsc_value_is_object(message);
  std::string command = ok ? property_text(message, "command", &ok) : std::string();
  std::string args = ok ? property_text(message, "args", &ok) : std::string();
  if (!ok) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return TRUE;
  }
  // Each reference is handed to the pending answer as soon as it is made, and the answer owns
  // them from there on.
  WebKitScriptMessageReply* kept = webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  auto post = window->callbacks_->post;
  auto answer = std::make_shared<Reply>([kept, context, post](bool succeeded, std::string json) {
    // The page's transport reads {"ok":true,"value":...} or {"ok":false,"error":...}.
    json::Writer envelope;
    envelope.begin_object();
    envelope.field("ok", succeeded);
    envelope.key(succeeded ? "value" : "error");
    envelope.raw(json);
    envelope.end_object();
    auto pending = std::make_shared<PendingReply>(kept, context, envelope.take());
    // Once the loop has ended the page goes away with the process and the answer is dropped.
    post([pending] { pending->finish(); });
  });
  window->callbacks_->on_call(window->label_, std::move(command), std::move(args),
                              std::move(answer));
  return TRUE;
}

}  // namespace corvane::platform
