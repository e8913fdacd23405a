#include "platform/linux/desktop_settings_opener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The entry `id` as the desktop would use it: the first file of that name in the data
// directories, unless it is hidden, meant for other desktops or names a program that is missing.
GDesktopAppInfo* usable_entry(const std::vector<std::filesystem::path>& data_dirs,
                              std::string_view id) {
  for (const auto& dir : data_dirs) {
    const std::filesystem::path file = dir / "applications" / id;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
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

expected<void, SettingsFailure> DesktopSettingsOpener::open_settings(SettingsPane pane) {
  switch (pane) {
    case SettingsPane::sound:
      return open_sound_settings();
    case SettingsPane::accessibility:
      return turn_on_toolkit_accessibility();
    case SettingsPane::input_monitoring:
      break;
  }
  return unexpected(SettingsFailure::nothing_to_open);
}

expected<void, SettingsFailure> DesktopSettingsOpener::open_sound_settings() {
  for (std::string_view id : kSoundSettingsEntries) {
    GDesktopAppInfo* info = usable_entry(places_.data_dirs, id);
    if (!info) continue;
    GError* error = nullptr;
    const bool started = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_SEARCH_PATH, reset_child_signals, nullptr, nullptr, nullptr,
        &error);
    if (error) g_error_free(error);
    g_object_unref(info);
    if (!started) return unexpected(SettingsFailure::failed);
    return {};
  }
  return unexpected(SettingsFailure::nothing_to_open);
}

expected<void, SettingsFailure> DesktopSettingsOpener::turn_on_toolkit_accessibility() {
  GSettingsSchemaSource* source = schema_source(places_);
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE) : nullptr;
  if (source) g_settings_schema_source_unref(source);
  if (!schema || !g_settings_schema_has_key(schema, kToolkitAccessibility)) {
    if (schema) g_settings_schema_unref(schema);
    return unexpected(SettingsFailure::nothing_to_open);
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  const bool set = g_settings_set_boolean(settings, kToolkitAccessibility, TRUE);
  g_settings_sync();
  g_object_unref(settings);
  if (!set) return unexpected(SettingsFailure::failed);
  return {};
}

}  // namespace corvane::platform
