#include "platform/linux/desktop_settings_opener.hpp"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/program_paths.hpp"

namespace corvane::platform {
namespace {

// The sound settings programs, the desktops' own panels first: on a desktop that has its own, it
// is the one the user knows.
constexpr std::string_view kSoundSettingsEntries[] = {
    "gnome-sound-panel.desktop",           // GNOME Settings' sound panel
    "cinnamon-settings-sound.desktop",     // Cinnamon
    "mate-volume-control.desktop",         // MATE
    "kcm_pulseaudio.desktop",              // KDE Plasma
    "org.pulseaudio.pavucontrol.desktop",  // pavucontrol 6 and later
    "pavucontrol.desktop",
    "pavucontrol-qt.desktop",
    "com.saivert.pwvucontrol.desktop",
};

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kToolkitAccessibility = "toolkit-accessibility";

std::vector<std::filesystem::path> absolute_entries(const char* list) {
  std::vector<std::filesystem::path> out;
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::filesystem::path entry(rest.substr(0, colon));
    if (entry.is_absolute()) out.push_back(entry);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return out;
}

// The started program gets SIGPIPE at its default action: the application ignores it, and an
// ignored signal would stay ignored across exec.
void reset_child_signals(gpointer) { std::signal(SIGPIPE, SIG_DFL); }

// No desktop writes an entry this large; GLib would read all of whatever is there.
constexpr std::uintmax_t kMaxEntryBytes = 1 << 20;

// The entry `id` as the desktop would use it: the first file of that name in the data
// directories, unless it is hidden, meant for other desktops, too large or names a program that
// is missing.
GDesktopAppInfo* usable_entry(const std::vector<std::filesystem::path>& data_dirs,
                              std::string_view id) {
  for (const auto& dir : data_dirs) {
    const std::filesystem::path file = dir / "applications" / id;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxEntryBytes) {
      std::fprintf(stderr, "[settings] passed over %s: larger than 1 MiB\n", file.c_str());
      return nullptr;
    }
    // Null when the file is no valid entry or its TryExec program is missing.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (!info) return nullptr;
    const char* executable = g_app_info_get_executable(G_APP_INFO(info));
    gchar* found = executable ? g_find_program_in_path(executable) : nullptr;
    const bool usable = found && !g_desktop_app_info_get_is_hidden(info) &&
                        g_desktop_app_info_get_show_in(info, nullptr);
    g_free(found);
    if (usable) return info;
    g_object_unref(info);
    return nullptr;  // the first file of an id hides the others, as for the desktop
  }
  return nullptr;
}

SettingsError failed(std::string reason) {
  return SettingsError{SettingsFailure::failed, std::move(reason)};
}

std::string error_text(GError* error) {
  std::string text = error ? error->message : "no reason given";
  if (error) g_error_free(error);
  return text;
}

// The session bus of `address` (empty: the session's own), or null when there is none.
GDBusConnection* session_bus(const std::string& address) {
  if (address.empty()) return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The application id under which the entry `id` is activated over D-Bus, or empty when it is
// not D-Bus activatable: as for GLib, the key must be set and the file name (less ".desktop")
// a well-known bus name.
std::string bus_activation_id(GDesktopAppInfo* info, std::string_view id) {
  if (!g_desktop_app_info_get_boolean(info, "DBusActivatable")) return "";
  std::string name(id.substr(0, id.rfind(".desktop")));
  if (!g_dbus_is_name(name.c_str()) || g_dbus_is_unique_name(name.c_str())) return "";
  return name;
}

// Activates the application `app_id` (org.freedesktop.Application.Activate, starting its service
// when it does not run) and waits for its answer.
expected<SettingsOpened, SettingsError> activate_over_bus(GDBusConnection* bus,
                                                          const std::string& app_id) {
  std::string object_path = "/" + app_id;
  for (char& c : object_path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, app_id.c_str(), object_path.c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!answer) {
    return unexpected(failed(app_id + " did not start over D-Bus: " + error_text(error)));
  }
  g_variant_unref(answer);
  return SettingsOpened::window;
}

void reap(GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }

// Starts the entry's program and judges by what it does within `window`: ending with an error or
// a signal is a failure; ending well (a program that hands the request to its running copy) or
// still running is a window that opens.
expected<SettingsOpened, SettingsError> start_program(GDesktopAppInfo* info,
                                                      std::chrono::milliseconds window) {
  GPid pid = 0;
  GError* error = nullptr;
  const bool started = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
      reset_child_signals, nullptr,
      [](GDesktopAppInfo*, GPid child, gpointer out) { *static_cast<GPid*>(out) = child; }, &pid,
      &error);
  const std::string name = g_app_info_get_executable(G_APP_INFO(info));
  if (!started) return unexpected(failed(name + " cannot be started: " + error_text(error)));
  if (error) g_error_free(error);
  if (pid <= 0) return SettingsOpened::window;  // started, but not as a child of ours
  const auto deadline = std::chrono::steady_clock::now() + window;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return SettingsOpened::window;
      return unexpected(failed(name + (WIFEXITED(status) ? " ended at once with status " +
                                                               std::to_string(WEXITSTATUS(status))
                                                         : " ended at once by a signal")));
    }
    if (ended < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_child_watch_add(pid, reap, nullptr);
  return SettingsOpened::window;
}

// The schema sources in GLib's order of precedence: $GSETTINGS_SCHEMA_DIR, then the data
// directories (each source looks in its own directory before its parent). A directory without a
// compiled schema file is left out.
GSettingsSchemaSource* schema_source(const DesktopSettingsPlaces& places) {
  std::vector<std::filesystem::path> dirs;
  for (const auto& dir : places.data_dirs) dirs.push_back(dir / "glib-2.0" / "schemas");
  dirs.insert(dirs.begin(), places.schema_dirs.begin(), places.schema_dirs.end());
  GSettingsSchemaSource* source = nullptr;
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
    GSettingsSchemaSource* next =
        g_settings_schema_source_new_from_directory(dir->c_str(), source, TRUE, nullptr);
    if (!next) continue;
    if (source) g_settings_schema_source_unref(source);
    source = next;
  }
  return source;
}

}  // namespace

DesktopSettingsPlaces desktop_settings_places_from_environment() {
  DesktopSettingsPlaces places;
  if (auto home = xdg_data_home()) places.data_dirs.push_back(*home);
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  auto system =
      absolute_entries(data_dirs && *data_dirs ? data_dirs : "/usr/local/share:/usr/share");
  places.data_dirs.insert(places.data_dirs.end(), system.begin(), system.end());
  places.schema_dirs = absolute_entries(std::getenv("GSETTINGS_SCHEMA_DIR"));
  return places;
}

expected<SettingsOpened, SettingsError> DesktopSettingsOpener::open_settings(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::sound:
      return open_sound_settings();
    case SettingsPane::accessibility:
      return turn_on_toolkit_accessibility();
    case SettingsPane::input_monitoring:
      break;
  }
  return unexpected(SettingsError{SettingsFailure::nothing_to_open,
                                  "an X11 session gives every program the keyboard"});
}

expected<SettingsOpened, SettingsError> DesktopSettingsOpener::open_sound_settings() {
  for (std::string_view id : kSoundSettingsEntries) {
    GDesktopAppInfo* info = usable_entry(places_.data_dirs, id);
    if (!info) continue;
    expected<SettingsOpened, SettingsError> opened = SettingsOpened::window;
    const std::string app_id = bus_activation_id(info, id);
    // Without a session bus, an activatable entry is started from its Exec line, as GLib does.
    GDBusConnection* bus = app_id.empty() ? nullptr : session_bus(places_.session_bus);
    if (bus) {
      opened = activate_over_bus(bus, app_id);
      g_object_unref(bus);
    } else {
      opened = start_program(info, places_.start_window);
    }
    g_object_unref(info);
    return opened;
  }
  return unexpected(SettingsError{SettingsFailure::nothing_to_open,
                                  "this desktop has no sound settings program"});
}

expected<SettingsOpened, SettingsError> DesktopSettingsOpener::turn_on_toolkit_accessibility() {
  GSettingsSchemaSource* source = schema_source(places_);
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE) : nullptr;
  if (source) g_settings_schema_source_unref(source);
  if (!schema || !g_settings_schema_has_key(schema, kToolkitAccessibility)) {
    if (schema) g_settings_schema_unref(schema);
    return unexpected(SettingsError{SettingsFailure::nothing_to_open,
                                    "this desktop has no toolkit accessibility setting"});
  }
  GSettingsBackend* backend =
      places_.settings_keyfile.empty()
          ? g_settings_backend_get_default()
          : g_keyfile_settings_backend_new(places_.settings_keyfile.c_str(), "/", nullptr);
  GSettings* settings = g_settings_new_full(schema, backend, nullptr);
  g_settings_schema_unref(schema);
  const std::string store = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  expected<SettingsOpened, SettingsError> outcome = SettingsOpened::setting_turned_on;
  if (store == "GMemorySettingsBackend" || store == "GNullSettingsBackend") {
    // GLib falls back to its memory store where the desktop's (dconf) is missing.
    outcome = unexpected(failed("this session keeps no settings (GLib's " + store +
                                "): no other program would see the change"));
  } else if (!g_settings_is_writable(settings, kToolkitAccessibility)) {
    outcome = unexpected(failed("the toolkit accessibility setting is locked"));
  } else {
    g_settings_set_boolean(settings, kToolkitAccessibility, TRUE);
    g_settings_sync();
    if (!g_settings_get_boolean(settings, kToolkitAccessibility)) {
      outcome = unexpected(failed("the toolkit accessibility setting did not stay on"));
    }
  }
  g_object_unref(settings);
  return outcome;
}

}  // namespace corvane::platform
