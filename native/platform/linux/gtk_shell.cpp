#include "platform/linux/gtk_shell.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "base/json_writer.hpp"
#include "platform/accelerator.hpp"
#include "platform/linux/private_tree.hpp"
#include "platform/linux/program_paths.hpp"
#include "platform/linux/program_restart.hpp"
#include "platform/shell_commands.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kLoopEnded = "the event loop has ended";

ShellError no_window(std::string_view label) {
  return ShellError{"no window labelled " + std::string(label)};
}

// The picture of a PNG file's bytes (a new reference), or null when they are not one.
GdkPixbuf* load_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                    bytes.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture) g_object_ref(picture);
  g_object_unref(loader);
  return picture;
}

bool is_png(const std::string& bytes) {
  GdkPixbuf* picture = load_png(bytes);
  if (picture) g_object_unref(picture);
  return picture != nullptr;
}

bool write_private_file(const std::filesystem::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// A web context over `data`. Each web process measures its memory footprint once per poll
// interval (30 s by WebKit's default) by reading its whole memory map, which costs it more
// processor time than everything else it does while its page is hidden. The pages are small and
// hidden most of the time: once in five minutes still notices one that grows.
WebKitWebContext* web_context_over(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, 300);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

// The pages' web storage lasts from one start to the next (the sidebar's state, the onboarding's
// restart marker), inside the private data directory: both base directories are set, so that
// WebKit puts nothing in the user's other directories. Without a data directory the pages keep
// nothing, as a storage that cannot be read.
WebKitWebContext* new_web_context(const ShellResult<std::filesystem::path>& data_dir) {
  if (!data_dir) {
    WebKitWebsiteDataManager* ephemeral = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = web_context_over(ephemeral);
    g_object_unref(ephemeral);
    return context;
  }
  const std::filesystem::path data = *data_dir / "web-data";
  const std::filesystem::path cache = *data_dir / "web-cache";
  // WebKit's network process writes the storage with the file modes of its umask (0644 and 0755
  // under the usual one), and WebKit starts a new one whenever the last one ended. The folders'
  // default ACL makes what any of them writes owner-only.
  for (const auto& dir : {data, cache}) {
    if (!keep_tree_private(dir)) {
      std::fprintf(stderr, "[shell] %s keeps no ACLs: only its first writer's modes are private\n",
                   dir.c_str());
    }
  }
  WebKitWebsiteDataManager* website_data = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = web_context_over(website_data);
  g_object_unref(website_data);
  // Where the file system keeps no ACLs, the first network process at least is started here,
  // under an owner-only umask that it keeps for its life; the first request that needs it starts
  // it at once. The umask is the process's, so it is put back straight away: the rest of the
  // program creates its files with the modes it asks for.
  const mode_t umask_before = ::umask(077);
  webkit_web_context_prefetch_dns(context, "localhost");
  ::umask(umask_before);
  return context;
}

// The answer holds a reference of its own to the loop: one that comes after the wait gave up
// finds it still there.
void storage_answered(GObject* manager, GAsyncResult* result, gpointer loop) {
  GList* entries = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                            result, nullptr);
  g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  g_main_loop_unref(static_cast<GMainLoop*>(loop));
}

struct StorageDeadline {
  GMainLoop* loop = nullptr;
  bool passed = false;
};

gboolean storage_deadline_passed(gpointer data) {
  auto* deadline = static_cast<StorageDeadline*>(data);
  deadline->passed = true;
  g_main_loop_quit(deadline->loop);
  return G_SOURCE_REMOVE;
}

// With the pages gone, waits (5 s at most) for one answer of the network process about the local
// storage: it comes after the pages' last writes were stored, which an exit or a restart right
// after a write (the onboarding's restart marker) would otherwise lose.
void settle_web_storage(WebKitWebContext* context) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
  if (!manager || webkit_website_data_manager_is_ephemeral(manager)) return;
  StorageDeadline deadline{g_main_loop_new(nullptr, FALSE)};
  webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
                                    storage_answered, g_main_loop_ref(deadline.loop));
  guint timer = g_timeout_add_seconds(5, storage_deadline_passed, &deadline);
  g_main_loop_run(deadline.loop);
  if (!deadline.passed) g_source_remove(timer);
  g_main_loop_unref(deadline.loop);
}

// Where no desktop panel shows indicators, the indicator falls back to a tray icon (XEMBED) that a
// tray host such as trayer or a window manager's taskbar docks. The library's own fallback names
// the icon's window class after the icon is on the screen, which makes GTK remake the window that
// the tray host is embedding, and GDK then meets a map of a window it never froze
// ("gdk_window_thaw_toplevel_updates" critical). This one leaves the class at GTK's default (the
// program's name) and does what the library's does otherwise: the icon and visibility follow the
// indicator's, and a click opens the indicator's menu.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void follow_indicator(AppIndicator* indicator, gpointer icon) {
  // The shell names its icon by the file's absolute path, which no icon theme holds.
  const gchar* name = app_indicator_get_icon(indicator);
  if (name && g_path_is_absolute(name)) {
    gtk_status_icon_set_from_file(GTK_STATUS_ICON(icon), name);
  } else {
    gtk_status_icon_set_from_icon_name(GTK_STATUS_ICON(icon), name);
  }
  gtk_status_icon_set_visible(GTK_STATUS_ICON(icon),
                              app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}
void follow_status(AppIndicator* indicator, const gchar*, gpointer icon) {
  follow_indicator(indicator, icon);
}
void open_indicator_menu(GtkStatusIcon* icon, gpointer indicator) {
  GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator));
  if (!menu) return;
  gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, 1,
                 gtk_get_current_event_time());
}
void open_indicator_menu_at(GtkStatusIcon* icon, guint, guint, gpointer indicator) {
  open_indicator_menu(icon, indicator);
}
GtkStatusIcon* tray_icon_fallback(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  gtk_status_icon_set_title(icon, app_indicator_get_title(indicator));
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(follow_status), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(follow_indicator), icon);
  follow_indicator(indicator, icon);
  g_signal_connect(icon, "activate", G_CALLBACK(open_indicator_menu), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(open_indicator_menu_at), indicator);
  return icon;
}
void tray_icon_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

struct GtkShell::Tray {
  std::string id;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::filesystem::path icon;

  ~Tray() {
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
    if (!icon.empty()) ::unlink(icon.c_str());
  }
};

GtkShell::GtkShell(GtkShellConfig config)
    : config_(std::move(config)),
      executable_(executable_path()),
      main_id_(std::this_thread::get_id()) {
  app_.scheme = config_.scheme;
  app_.content_security_policy = config_.content_security_policy;
  app_.assets = config_.assets;
  app_.dev_server = config_.dev_server_url;
  callbacks_.on_event = [this](WindowEvent& event) { window_event(event); };
  callbacks_.on_call = [this](std::string_view label, std::string command, std::string args,
                              ReplyHandle reply) {
    if (std::string_view(command).starts_with(kShellCommandPrefix)) {
      shell_command(label, command, args, std::move(reply));
      return;
    }
    dispatch_.command(label, command, args, std::move(reply));
  };
  callbacks_.post = [this](std::function<void()> task) { return post(std::move(task)); };
  callbacks_.on_quit = [this] { request_exit(0); };
  callbacks_.on_menu_action = [this](const std::string& id) { dispatch_.menu_clicked(id); };
  callbacks_.on_visibility = [this](const std::string& label, bool visible) {
    MutexLock lock(mutex_);
    if (visible) {
      visible_.insert(label);
    } else {
      visible_.erase(label);
    }
  };
  tray_actions_.on_action = callbacks_.on_menu_action;
  updater_commands_ = std::make_unique<UpdaterCommands>(
      config_.updater,
      [this](const std::string& label, std::string_view event, const std::string& payload) {
        // The window may have gone meanwhile; its page then has nobody to tell.
        (void)emit_to(label, event, payload);
      });
}

GtkShell::~GtkShell() {
  updater_commands_.reset();
  std::deque<std::function<void()>> posted;
  std::vector<std::function<void()>> unrun;
  {
    MutexLock lock(mutex_);
    ended_ = true;
    if (drain_source_) g_source_remove(drain_source_);
    drain_source_ = 0;
    posted.swap(posted_);
    unrun.swap(unrun_);
  }
  posted.clear();
  unrun.clear();
  windows_.clear();
  retired_.clear();
  trays_.clear();
  if (context_) g_object_unref(std::exchange(context_, nullptr));
  loop_set_up_ = false;
}

int GtkShell::run(RunHooks hooks) {
  {
    MutexLock lock(mutex_);
    main_id_ = std::this_thread::get_id();
  }
  dispatch_.set_hooks(std::move(hooks));

  // The display first: a start that cannot show anything says only that.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    dispatch_.build_failed(
        "no X11 display was found (DISPLAY is unset or cannot be opened); --simulated runs "
        "without one");
    clean_up();
    return 1;
  }
  set_default_window_icon();
  if (dispatch_.single_instance()) {
    auto acquired = acquire_app_instance(
        config_.identifier, config_.args, [this](std::vector<std::string> args, std::string dir) {
          post([this, args = std::move(args), dir = std::move(dir)]() mutable {
            dispatch_.second_instance(std::move(args), std::move(dir));
          });
        });
    if (acquired.notified) return 0;
    instance_ = std::move(acquired.listener);
  }

  g_set_application_name(config_.product_name.c_str());
  // The web context is made with the first window (web_context()): WebKit writes its storage
  // into the data directory as soon as the context exists, and setup has to judge that directory
  // first (one that is a symbolic link to elsewhere is refused, and nothing may land there).
  loop_set_up_ = true;

  if (!dispatch_.run_setup()) {
    end_loop(kSetupFailedStatus, false);
  } else {
    bool ended;
    {
      MutexLock lock(mutex_);
      ended = ended_;
    }
    if (!ended) gtk_main();
  }

  windows_.clear();
  retired_.clear();
  if (context_) settle_web_storage(context_);
  trays_.clear();
  clean_up();
  bool restart;
  {
    MutexLock lock(mutex_);
    restart = restart_after_exit_;
  }
  if (restart) restart_now();
  return exit_code_;
}

bool GtkShell::is_main_thread() {
  MutexLock lock(mutex_);
  return std::this_thread::get_id() == main_id_;
}

bool GtkShell::post(std::function<void()> task) {
  MutexLock lock(mutex_);
  if (ended_) {
    // Kept unrun until the shell goes away: a task may hold toolkit objects (a page's pending
    // answer), which must be released on the main thread, not on the poster's.
    unrun_.push_back(std::move(task));
    return false;
  }
  posted_.push_back(std::move(task));
  if (!drain_source_)
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted, this, nullptr);
  return true;
}

gboolean GtkShell::drain_posted(gpointer self) {
  static_cast<GtkShell*>(self)->run_posted();
  return G_SOURCE_REMOVE;
}

void GtkShell::run_posted() {
  retired_.clear();
  std::deque<std::function<void()>> batch;
  {
    MutexLock lock(mutex_);
    batch.swap(posted_);
    drain_source_ = 0;
  }
  for (auto& task : batch) {
    {
      MutexLock lock(mutex_);
      if (ended_) return;
    }
    task();
    task = nullptr;
  }
}

void GtkShell::end_loop(int code, bool exit_event) {
  {
    MutexLock lock(mutex_);
    if (ended_) return;
  }
  if (exit_event) dispatch_.exit();
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(mutex_);
    if (ended_) return;
    ended_ = true;
    dropped.swap(posted_);
    if (drain_source_) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::exit_requested_on_main(std::optional<int> code) {
  if (dispatch_.exit_requested(code)) end_loop(code.value_or(0), true);
}

bool GtkShell::request_exit(int code) {
  return post([this, code] { exit_requested_on_main(code); });
}

void GtkShell::restart_after_exit() {
  MutexLock lock(mutex_);
  restart_after_exit_ = true;
}

void GtkShell::cancel_restart_after_exit() {
  MutexLock lock(mutex_);
  restart_after_exit_ = false;
}

void GtkShell::clean_up() {
  if (instance_) instance_->close();
  if (is_main_thread()) trays_.clear();
}

void GtkShell::set_default_window_icon() {
  const std::string& pixels = config_.default_window_icon_rgba;
  if (pixels.size() != static_cast<std::size_t>(kWindowIconSide * kWindowIconSide * 4)) return;
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GList* icons = g_list_append(
      nullptr, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSide,
                                         kWindowIconSide, kWindowIconSide * 4));
  g_bytes_unref(bytes);
  for (const std::string& png : config_.window_icon_pngs) {
    if (GdkPixbuf* icon = load_png(png)) icons = g_list_append(icons, icon);
  }
  // The desktop picks the size it shows (a task switcher wants a larger one than a title bar).
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void GtkShell::shell_command(std::string_view label, std::string_view command,
                             std::string_view args, ReplyHandle reply) {
  run_shell_command(*this, *this, config_.permissions, updater_commands_.get(), label, command,
                    args, std::move(reply));
}

void GtkShell::restart_now() {
  clean_up();
  std::fflush(nullptr);
  exec_program(executable_, config_.args);
  std::fprintf(stderr, "[shell] restart failed: %s\n", std::strerror(errno));
  std::_Exit(1);
}

void GtkShell::exit_now(int code) {
  clean_up();
  std::fflush(nullptr);
  std::_Exit(code);
}

void GtkShell::wait_for_process_end() {
  while (true) ::pause();
}

void GtkShell::set_command_handler(CommandHandler handler) {
  dispatch_.set_command_handler(std::move(handler));
}

void GtkShell::add_menu_event_handler(std::function<void(std::string_view)> handler) {
  dispatch_.add_menu_event_handler(std::move(handler));
}

void GtkShell::set_second_instance_handler(
    std::function<void(std::vector<std::string>, std::string)> handler) {
  dispatch_.set_second_instance_handler(std::move(handler));
}

ShellResult<std::filesystem::path> GtkShell::app_data_dir() {
  auto data_home = xdg_data_home();
  if (!data_home) return unexpected(ShellError{data_home.error()});
  return *data_home / config_.identifier;
}

ShellResult<std::filesystem::path> GtkShell::resource_dir() {
  std::filesystem::path resources = resources_beside_executable();
  if (resources.empty()) {
    return unexpected(ShellError{"the executable's path cannot be read"});
  }
  return resources;
}

std::filesystem::path GtkShell::runtime_dir() {
  std::filesystem::path base =
      xdg_runtime_dir().value_or(std::filesystem::path(g_get_user_cache_dir()));
  return base / config_.identifier;
}

ShellResult<> GtkShell::require_main(std::string_view what) {
  if (!is_main_thread()) {
    return unexpected(ShellError{std::string(what) + " must be called on the main thread"});
  }
  if (!loop_set_up_) return unexpected(ShellError{"the shell's loop is not running"});
  return {};
}

WebKitWebContext* GtkShell::web_context() {
  if (!context_) {
    context_ = new_web_context(app_data_dir());
    register_app_scheme(context_, &app_);
  }
  return context_;
}

WebWindow* GtkShell::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellResult<> GtkShell::create_window(const WindowOptions& options) {
  if (auto main = require_main("create_window"); !main) return main;
  if (windows_.contains(options.label)) {
    return unexpected(ShellError{"a window labelled " + options.label + " already exists"});
  }
  auto window = std::make_unique<WebWindow>(web_context(), &app_, options, &callbacks_);
  if (app_menu_) {
    if (auto menu = window->set_menu(*app_menu_); !menu) return menu;
  }
  window->set_in_taskbar(activation_policy() == ActivationPolicy::regular);
  windows_.emplace(options.label, std::move(window));
  MutexLock lock(mutex_);
  labels_.insert(options.label);
  return {};
}

ShellResult<> GtkShell::set_window_event_handler(std::string_view label,
                                                 std::function<void(WindowEvent&)> handler) {
  if (auto main = require_main("set_window_event_handler"); !main) return main;
  if (!find_window(label)) return unexpected(no_window(label));
  dispatch_.set_window_event_handler(label, std::move(handler));
  return {};
}

bool GtkShell::has_window(std::string_view label) {
  MutexLock lock(mutex_);
  return labels_.contains(label);
}

ShellResult<bool> GtkShell::window_focused(std::string_view label) {
  if (auto main = require_main("window_focused"); !main) return unexpected(main.error());
  WebWindow* window = find_window(label);
  if (!window) return unexpected(no_window(label));
  return window->in_front();
}

void GtkShell::window_event(WindowEvent& event) {
  std::string label = event.label;
  event.close_prevented = dispatch_.window_event(event);
  if (event.kind == WindowEvent::Kind::destroyed) window_destroyed(label);
}

void GtkShell::window_destroyed(const std::string& label) {
  auto node = windows_.extract(label);
  if (node.empty()) return;
  retired_.push_back(std::move(node.mapped()));
  dispatch_.forget_window(label);
  {
    MutexLock lock(mutex_);
    labels_.erase(label);
    visible_.erase(label);
    if (ended_) return;
  }
  // As the desktop expects: when the last window goes, the application is asked to exit.
  if (windows_.empty()) exit_requested_on_main(std::nullopt);
}

ShellResult<> GtkShell::on_window(std::string_view label, std::function<void(WebWindow&)> action) {
  if (!has_window(label)) return unexpected(no_window(label));
  if (is_main_thread()) {
    if (WebWindow* window = find_window(label)) action(*window);
    return {};
  }
  bool posted = post([this, label = std::string(label), action = std::move(action)] {
    if (WebWindow* window = find_window(label)) action(*window);
  });
  if (!posted) return unexpected(ShellError{std::string(kLoopEnded)});
  return {};
}

ShellResult<> GtkShell::show_window(std::string_view label) {
  return on_window(label, [](WebWindow& window) { window.show(); });
}

ShellResult<> GtkShell::hide_window(std::string_view label) {
  return on_window(label, [](WebWindow& window) { window.hide(); });
}

ShellResult<> GtkShell::focus_window(std::string_view label) {
  return on_window(label, [](WebWindow& window) { window.focus(); });
}

ShellResult<bool> GtkShell::window_visible(std::string_view label) {
  MutexLock lock(mutex_);
  if (!labels_.contains(label)) return unexpected(no_window(label));
  return visible_.contains(label);
}

ShellResult<WebWindow*> GtkShell::main_window(std::string_view what, std::string_view label) {
  if (auto main = require_main(what); !main) return unexpected(main.error());
  WebWindow* window = find_window(label);
  if (!window) return unexpected(no_window(label));
  return window;
}

ShellResult<> GtkShell::set_window_position(std::string_view label, ScreenPoint position) {
  auto window = main_window("set_window_position", label);
  if (!window) return unexpected(window.error());
  (*window)->move(position);
  return {};
}

ShellResult<> GtkShell::set_window_size(std::string_view label, int width, int height) {
  auto window = main_window("set_window_size", label);
  if (!window) return unexpected(window.error());
  (*window)->resize(width, height);
  return {};
}

ShellResult<ScreenRect> GtkShell::window_frame(std::string_view label) {
  auto window = main_window("window_frame", label);
  if (!window) return unexpected(window.error());
  return (*window)->frame();
}

ShellResult<> GtkShell::maximize_window(std::string_view label) {
  auto window = main_window("maximize_window", label);
  if (!window) return unexpected(window.error());
  (*window)->maximize();
  return {};
}

ShellResult<> GtkShell::unmaximize_window(std::string_view label) {
  auto window = main_window("unmaximize_window", label);
  if (!window) return unexpected(window.error());
  (*window)->unmaximize();
  return {};
}

ShellResult<bool> GtkShell::window_maximized(std::string_view label) {
  auto window = main_window("window_maximized", label);
  if (!window) return unexpected(window.error());
  return (*window)->maximized();
}

ShellResult<> GtkShell::minimize_window(std::string_view label) {
  auto window = main_window("minimize_window", label);
  if (!window) return unexpected(window.error());
  (*window)->minimize();
  return {};
}

ShellResult<> GtkShell::set_window_level(std::string_view label, WindowLevel level) {
  auto window = main_window("set_window_level", label);
  if (!window) return unexpected(window.error());
  (*window)->set_level(level);
  return {};
}

ShellResult<> GtkShell::make_panel(std::string_view label, PanelStyle style) {
  auto window = main_window("make_panel", label);
  if (!window) return unexpected(window.error());
  (*window)->make_panel(style);
  return {};
}

ShellResult<> GtkShell::start_dragging(std::string_view label) {
  auto window = main_window("start_dragging", label);
  if (!window) return unexpected(window.error());
  (*window)->start_dragging();
  return {};
}

ShellResult<> GtkShell::add_window_buttons(std::string_view label) {
  auto window = main_window("add_window_buttons", label);
  if (!window) return unexpected(window.error());
  (*window)->add_window_buttons();
  // The application's own window says what this session cannot do, before the user tries it.
  if (!config_.session_notice.empty()) (*window)->set_notice(config_.session_notice);
  // The header bar holds the application menu, also one set before it was there.
  if (app_menu_) return (*window)->set_menu(*app_menu_);
  return {};
}

ShellResult<std::vector<Monitor>> GtkShell::monitors() {
  if (auto main = require_main("monitors"); !main) return unexpected(main.error());
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return unexpected(ShellError{"no display"});
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  std::vector<Monitor> out;
  auto add = [&out](GdkMonitor* monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor entry{
        ScreenRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale},
        static_cast<double>(scale)};
    // Mirrored outputs are one place on the screen: listed once.
    for (const Monitor& known : out) {
      if (known.work_area.x == entry.work_area.x && known.work_area.y == entry.work_area.y) {
        return;
      }
    }
    out.push_back(entry);
  };
  if (primary) add(primary);
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor && monitor != primary) add(monitor);
  }
  if (out.empty()) return unexpected(ShellError{"the display reports no monitor"});
  return out;
}

ShellResult<ScreenPoint> GtkShell::cursor_position() {
  if (auto main = require_main("cursor_position"); !main) return unexpected(main.error());
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return unexpected(ShellError{"no pointer device"});
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return ScreenPoint{x * scale, y * scale};
}

ShellResult<void*> GtkShell::native_window(std::string_view label) {
  auto window = main_window("native_window", label);
  if (!window) return unexpected(window.error());
  return static_cast<void*>((*window)->native());
}

// This desktop has no dock or global menu bar: a regular application shows its ordinary windows
// in the taskbar, any other keeps them out of it, so that only the tray item is left.
ShellResult<> GtkShell::set_activation_policy(ActivationPolicy policy) {
  {
    MutexLock lock(mutex_);
    if (ended_) return unexpected(ShellError{std::string(kLoopEnded)});
    policy_ = policy;
  }
  auto apply = [this] {
    bool in_taskbar = activation_policy() == ActivationPolicy::regular;
    for (auto& [label, window] : windows_) window->set_in_taskbar(in_taskbar);
  };
  if (is_main_thread()) {
    apply();
  } else if (!post(apply)) {
    return unexpected(ShellError{std::string(kLoopEnded)});
  }
  return {};
}

ActivationPolicy GtkShell::activation_policy() {
  MutexLock lock(mutex_);
  return policy_;
}

ShellResult<> GtkShell::emit_to_all(std::string_view event, std::string_view payload_json) {
  // Always through the queue, so that every window sees events in emission order.
  bool posted = post([this, event = std::string(event), payload = std::string(payload_json)] {
    for (auto& [label, window] : windows_) window->deliver_event(event, payload, "");
  });
  if (!posted) return unexpected(ShellError{std::string(kLoopEnded)});
  return {};
}

ShellResult<> GtkShell::emit_to(std::string_view label, std::string_view event,
                                std::string_view payload_json) {
  if (!has_window(label)) return unexpected(no_window(label));
  bool posted = post([this, label = std::string(label), event = std::string(event),
                      payload = std::string(payload_json)] {
    if (WebWindow* window = find_window(label)) window->deliver_event(event, payload, label);
  });
  if (!posted) return unexpected(ShellError{std::string(kLoopEnded)});
  return {};
}

Menu GtkShell::default_menu_bar() { return standard_menu_bar(config_.product_name); }

ShellResult<> GtkShell::set_app_menu(Menu menu) {
  if (auto main = require_main("set_app_menu"); !main) return main;
  if (auto checked = check_menu_accelerators(menu.items); !checked) return checked;
  for (auto& [label, window] : windows_) {
    if (auto set = window->set_menu(menu); !set) return set;
  }
  app_menu_ = std::move(menu);
  return {};
}

ShellResult<> GtkShell::create_tray(const TrayOptions& options) {
  if (auto main = require_main("create_tray"); !main) return main;
  for (const auto& tray : trays_) {
    if (tray->id == options.id) {
      return unexpected(ShellError{"a tray icon with id " + options.id + " already exists"});
    }
  }
  if (options.id.empty() || options.id.find('/') != std::string::npos) {
    return unexpected(ShellError{"a tray icon needs a plain id"});
  }
  if (!is_png(options.icon_png)) return unexpected(ShellError{"the tray icon is not a PNG image"});
  auto menu = build_menu(options.menu.items, nullptr, &tray_actions_);
  if (!menu) return unexpected(menu.error());

  auto tray = std::make_unique<Tray>();
  tray->id = options.id;
  tray->menu = GTK_WIDGET(g_object_ref_sink(*menu));
  std::filesystem::path dir = runtime_dir();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return unexpected(ShellError{"cannot create " + dir.native()});
  }
  tray->icon = dir / (options.id + ".png");
  if (!write_private_file(tray->icon, options.icon_png)) {
    return unexpected(ShellError{"cannot write the tray icon to " + tray->icon.native()});
  }
  // The panel draws the icon in its own colours where it can; the template flag has no further
  // meaning here.
  // The icon is named by its absolute path: the indicator's fallback to a status icon mishandles
  // an icon theme path of its own.
  auto* indicator_class = APP_INDICATOR_CLASS(g_type_class_ref(APP_INDICATOR_TYPE));
  indicator_class->fallback = tray_icon_fallback;
  indicator_class->unfallback = tray_icon_unfallback;
  g_type_class_unref(indicator_class);
  tray->indicator = app_indicator_new(options.id.c_str(), tray->icon.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_icon_full(tray->indicator, tray->icon.c_str(), options.tooltip.c_str());
  app_indicator_set_title(tray->indicator, options.tooltip.c_str());
  gtk_widget_show_all(tray->menu);
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  trays_.push_back(std::move(tray));
  return {};
}

// A tray host is one of the two kinds the indicator can show itself in: a status-notifier
// watcher on the session bus, or an XEmbed system tray holding the screen's tray selection.
bool GtkShell::tray_hosted() {
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (answer) {
      g_variant_get(answer, "(b)", &owned);
      g_variant_unref(answer);
    }
    if (owned) return true;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" +
      std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

ShellResult<> GtkShell::terminate_web_process(std::string_view label) {
  if (auto main = require_main("terminate_web_process"); !main) return main;
  WebWindow* window = find_window(label);
  if (!window) return unexpected(no_window(label));
  window->terminate_web_process();
  return {};
}

ShellResult<> GtkShell::snapshot_png(std::string_view label, const std::string& path,
                                     std::function<void(bool)> done) {
  if (auto main = require_main("snapshot_png"); !main) return main;
  WebWindow* window = find_window(label);
  if (!window) return unexpected(no_window(label));
  window->snapshot_png(path, std::move(done));
  return {};
}

ShellResult<> GtkShell::page_text(std::string_view label,
                                  std::function<void(std::optional<std::string>)> done) {
  if (auto main = require_main("page_text"); !main) return main;
  WebWindow* window = find_window(label);
  if (!window) return unexpected(no_window(label));
  window->page_text(std::move(done));
  return {};
}

ShellResult<> GtkShell::evaluate_test_script(std::string_view label, const std::string& script,
                                             std::function<void(std::optional<std::string>)> done) {
  if (auto main = require_main("evaluate_test_script"); !main) return main;
  WebWindow* window = find_window(label);
  if (!window) return unexpected(no_window(label));
  window->evaluate_test_script(script, std::move(done));
  return {};
}

}  // namespace corvane::platform
