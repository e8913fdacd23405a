// One window of the GTK shell: a toplevel with one web view, which has a user content manager of
// its own so that every call that arrives through it belongs to this window and no other.
//
// The page is loaded from the application's scheme; navigation elsewhere and new windows are
// refused and every permission request is denied. The page gets a small bridge at document
// start: `window.__corvane.invoke(command, args)` answers a promise through the "corvane"
// script message handler, and `window.__corvane.listen(event, handler)` hears the events that
// the shell delivers by calling one fixed page function with the event's name, JSON payload and
// target as arguments (no script text is ever built from them). When the web process ends the
// window reports a page reset and reloads; a later load of a new document also reports one.
//
// Main thread only. The owner must keep the callbacks valid for the window's life; destroying
// the object destroys the toplevel. Not copyable.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/app_scheme.hpp"
#include "platform/linux/gtk_menus.hpp"
#include "platform/menus_and_tray.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

struct WebWindowCallbacks {
  // A window event; for close_requested, whether the close was prevented is read back from it.
  std::function<void(WindowEvent& event)> on_event;
  // A call of the page.
  std::function<void(std::string_view label, std::string command, std::string args_json,
                     ReplyHandle reply)>
      on_call;
  // Carries an answer to the main thread (from any thread); false once the loop has ended.
  std::function<bool(std::function<void()>)> post;
  std::function<void()> on_quit;  // the standard quit item
  std::function<void(const std::string& item_id)> on_menu_action;
  // The window was shown or hidden.
  std::function<void(const std::string& label, bool visible)> on_visibility;
};

class WebWindow {
 public:
  WebWindow(WebKitWebContext* context, const AppScheme* app, const WindowOptions& options,
            const WebWindowCallbacks* callbacks);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }

  // Shows the window; only an ordinary window that takes focus is also given the focus.
  void show();
  void hide();
  void focus();
  bool focused();
  // Focused, or the window manager's active window while the toolkit does not count it as
  // focused yet (during and right after a key grab).
  bool in_front();
  bool visible();

  // Physical pixels for places, logical pixels for sizes, as the shell's window calls (WebWindows).
  void move(ScreenPoint position);
  void resize(int width, int height);
  ScreenRect frame();
  void maximize();
  void unmaximize();
  bool maximized();
  void minimize();
  void set_level(WindowLevel level);
  void make_panel(PanelStyle style);
  // Moves the window with the pointer from the button press in progress; false without one.
  bool start_dragging();
  // Gives the window the desktop's own title area, once: a header bar with the window controls
  // where the desktop's decoration layout puts them and, once a menu is set, the application
  // menu behind a menu button in it.
  void add_window_buttons();
  // Keeps an ordinary window out of the taskbar (panels always are).
  void set_in_taskbar(bool in_taskbar);
  GtkWindow* native() { return GTK_WINDOW(window_); }

  // Replaces the window's menu: behind the header bar's menu button the first submenu (the
  // application menu) with its accelerators bound on this window; a decorated window without a
  // header bar shows the whole menu bar; an undecorated one (a panel whose page draws everything)
  // shows none, but the application menu's accelerators act in it too.
  ShellResult<> set_menu(const Menu& menu);
  // Shows `text` in a notice bar across the top of the window, under its title area; an empty
  // text takes the notice away.
  void set_notice(const std::string& text);

  // Delivers an event to the page; `target` is the label it was addressed to, or empty.
  void deliver_event(std::string_view event, std::string_view payload_json,
                     std::string_view target);

  // Diagnostics of the desktop tests.
  void terminate_web_process();
  void snapshot_png(const std::string& path, std::function<void(bool written)> done);
  void page_text(std::function<void(std::optional<std::string> text)> done);
  void evaluate_test_script(const std::string& script,
                            std::function<void(std::optional<std::string> text)> done);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static void on_shown(GtkWidget*, gpointer self);
  static void on_hidden(GtkWidget*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  void report(WindowEvent::Kind kind);
  void carry_out(StandardAction action);

  // The press that a page's drag region may turn into a move of the window.
  struct Press {
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };

  const std::string label_;
  const bool decorated_;
  bool focusable_;
  bool panel_ = false;
  std::optional<Press> press_;
  const AppScheme* app_;
  const WebWindowCallbacks* callbacks_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* header_ = nullptr;
  GtkWidget* menu_button_ = nullptr;
  GtkWidget* primary_menu_ = nullptr;
  GtkWidget* notice_ = nullptr;
  GtkWidget* notice_label_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  MenuActions menu_actions_;
  bool destroyed_ = false;
  int loads_started_ = 0;
  bool reset_reported_ = false;  // the next load start follows a reset already reported
};

}  // namespace corvane::platform
