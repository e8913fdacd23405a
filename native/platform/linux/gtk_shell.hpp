// The shell of this system: GTK 3 on X11 with one WebKitGTK web view per window, the
// application's pages served from its own scheme with the content security policy as a header,
// the tray through an application indicator, one instance per user through a Unix socket in
// $XDG_RUNTIME_DIR, and restart by starting the same executable again in place of the process.
//
// Paths: the data directory is $XDG_DATA_HOME (or ~/.local/share) followed by the identifier;
// the pages' web storage and WebKit's cache live in it ("web-data" and "web-cache", owner-only)
// and last from one start to the next; the resources are the directory "resources" beside the
// executable's directory.
//
// It is all three parts of the shell (shell.hpp): the loop, the windows and the menus.
//
// Threads: as shell.hpp says. Construct and destroy it on the thread that will run the loop (the
// process's main thread); work posted after the loop ended is destroyed unrun there, when the
// shell goes away. Only one GtkShell may run per process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.hpp"
#include "platform/app_loop.hpp"
#include "platform/linux/app_scheme.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/web_window.hpp"
#include "platform/menus_and_tray.hpp"
#include "platform/page_assets.hpp"
#include "platform/shell_dispatch.hpp"
#include "platform/shell_permissions.hpp"
#include "platform/updater.hpp"
#include "platform/updater_commands.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

inline constexpr int kWindowIconSide = 32;

struct GtkShellConfig {
  std::string product_name = "Corvane";
  // The reverse-domain identifier: names the data directory and the runtime directory.
  std::string identifier = "sh.zarqo.velloth";
  std::string scheme = "corvane";
  std::string content_security_policy;
  PageAssets assets;
  // A development build's front-end development server, which serves the pages instead of
  // `assets` (see app_scheme.hpp); empty otherwise.
  std::string dev_server_url;
  // The icon of every window: 32 x 32 RGBA pixels, row by row; anything else keeps the
  // toolkit's.
  std::string default_window_icon_rgba;
  // Larger pictures of the same icon (PNG files' bytes), offered to the desktop beside it; one
  // that does not load is left out.
  std::vector<std::string> window_icon_pngs;
  // Which window's page may call which of the shell's own commands ("shell:...").
  ShellPermissions permissions;
  // The program's arguments, argv[0] first; a restart starts the program with them again.
  std::vector<std::string> args;
  // Serves the pages' updater commands (UpdaterCommands); without one they answer that this
  // build's updates are not set up.
  std::shared_ptr<Updater> updater;
  // What the desktop session cannot give the program, as one sentence for the user (see
  // session_check.hpp); every window with the desktop's title area (add_window_buttons) shows it
  // across its top. Empty where nothing is missing.
  std::string session_notice;
};

class GtkShell final : public AppLoop, public WebWindows, public MenusAndTray {
 public:
  explicit GtkShell(GtkShellConfig config);
  ~GtkShell() override;

  // ---- AppLoop
  int run(RunHooks hooks) override;
  bool is_main_thread() override;
  bool post(std::function<void()> task) override;
  bool request_exit(int code) override;
  void restart_after_exit() override;
  void cancel_restart_after_exit() override;
  void restart_now() override;
  void exit_now(int code) override;
  void wait_for_process_end() override;
  void set_second_instance_handler(
      std::function<void(std::vector<std::string>, std::string)> handler) override;
  ShellResult<std::filesystem::path> app_data_dir() override;
  ShellResult<std::filesystem::path> resource_dir() override;

  // ---- WebWindows
  void set_command_handler(CommandHandler handler) override;
  ShellResult<> create_window(const WindowOptions& options) override;
  ShellResult<> set_window_event_handler(std::string_view label,
                                         std::function<void(WindowEvent&)> handler) override;
  bool has_window(std::string_view label) override;
  ShellResult<bool> window_focused(std::string_view label) override;
  ShellResult<> show_window(std::string_view label) override;
  ShellResult<> hide_window(std::string_view label) override;
  ShellResult<> focus_window(std::string_view label) override;
  ShellResult<bool> window_visible(std::string_view label) override;
  ShellResult<> set_window_position(std::string_view label, ScreenPoint position) override;
  ShellResult<> set_window_size(std::string_view label, int width, int height) override;
  ShellResult<ScreenRect> window_frame(std::string_view label) override;
  ShellResult<> maximize_window(std::string_view label) override;
  ShellResult<> unmaximize_window(std::string_view label) override;
  ShellResult<bool> window_maximized(std::string_view label) override;
  ShellResult<> minimize_window(std::string_view label) override;
  ShellResult<> set_window_level(std::string_view label, WindowLevel level) override;
  ShellResult<> make_panel(std::string_view label, PanelStyle style) override;
  ShellResult<> start_dragging(std::string_view label) override;
  ShellResult<> add_window_buttons(std::string_view label) override;
  ShellResult<std::vector<Monitor>> monitors() override;
  ShellResult<ScreenPoint> cursor_position() override;
  ShellResult<void*> native_window(std::string_view label) override;
  ShellResult<> set_activation_policy(ActivationPolicy policy) override;
  ActivationPolicy activation_policy() override;
  ShellResult<> emit_to_all(std::string_view event, std::string_view payload_json) override;
  ShellResult<> emit_to(std::string_view label, std::string_view event,
                        std::string_view payload_json) override;

  // ---- MenusAndTray
  void add_menu_event_handler(std::function<void(std::string_view)> handler) override;
  Menu default_menu_bar() override;
  ShellResult<> set_app_menu(Menu menu) override;
  ShellResult<> create_tray(const TrayOptions& options) override;
  bool tray_hosted() override;

  // Diagnostics for the desktop tests (main thread): end the web process of a window's page as
  // a crash would, write what a window's page shows to a PNG file, read the text its page
  // shows (nothing when the page has no document yet), and evaluate a script that a test wrote
  // itself in the page (its value when that is a string, else nothing). Nothing of the
  // application calls them.
  ShellResult<> terminate_web_process(std::string_view label);
  ShellResult<> snapshot_png(std::string_view label, const std::string& path,
                             std::function<void(bool written)> done);
  ShellResult<> page_text(std::string_view label,
                          std::function<void(std::optional<std::string> text)> done);
  ShellResult<> evaluate_test_script(std::string_view label, const std::string& script,
                                     std::function<void(std::optional<std::string> text)> done);

 private:
  struct Tray;
  static gboolean drain_posted(gpointer self);
  void run_posted();
  void set_default_window_icon();
  // A page's call of one of the shell's own commands, tested against the permission table.
  void shell_command(std::string_view label, std::string_view command, std::string_view args,
                     ReplyHandle reply);
  void end_loop(int code, bool exit_event);
  void exit_requested_on_main(std::optional<int> code);
  void window_event(WindowEvent& event);
  void window_destroyed(const std::string& label);
  WebWindow* find_window(std::string_view label);
  ShellResult<> on_window(std::string_view label, std::function<void(WebWindow&)> action);
  // Main thread: the window labelled `label` for a call named `what`, or the error to answer.
  ShellResult<WebWindow*> main_window(std::string_view what, std::string_view label);
  ShellResult<> require_main(std::string_view what);
  // Main thread: the pages' web context, made at the first call.
  WebKitWebContext* web_context();
  std::filesystem::path runtime_dir();
  void clean_up();

  const GtkShellConfig config_;
  const std::filesystem::path executable_;
  AppScheme app_;
  ShellDispatch dispatch_;
  WebWindowCallbacks callbacks_;
  MenuActions tray_actions_;

  Mutex mutex_;
  std::thread::id main_id_ GUARDED_BY(mutex_);
  std::deque<std::function<void()>> posted_ GUARDED_BY(mutex_);
  std::vector<std::function<void()>> unrun_ GUARDED_BY(mutex_);  // posted after the loop ended
  bool drain_scheduled_ GUARDED_BY(mutex_) = false;
  bool ended_ GUARDED_BY(mutex_) = false;
  bool restart_after_exit_ GUARDED_BY(mutex_) = false;
  std::set<std::string, std::less<>> labels_ GUARDED_BY(mutex_);
  // The labels of the windows shown now.
  std::set<std::string, std::less<>> visible_ GUARDED_BY(mutex_);
  guint drain_source_ GUARDED_BY(mutex_) = 0;
  ActivationPolicy policy_ GUARDED_BY(mutex_) = ActivationPolicy::regular;

  // Main thread only.
  int exit_code_ = 0;
  // From the display's opening to the clean-up after the loop.
  bool loop_set_up_ = false;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<WebWindow>> retired_;  // destroyed, deleted on the next turn
  std::optional<Menu> app_menu_;
  std::vector<std::unique_ptr<Tray>> trays_;
  std::unique_ptr<SingleInstance> instance_;
  // Its calls run on threads of their own; it goes first when the shell goes away.
  std::unique_ptr<UpdaterCommands> updater_commands_;
};

}  // namespace corvane::platform
