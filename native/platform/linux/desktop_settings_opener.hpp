// The desktop's own settings on a freedesktop session.
//
// Sound: the first of the known sound settings programs whose desktop entry this desktop has
// (the GNOME, Cinnamon, MATE and KDE sound panels, pavucontrol and its kin), looked up as the
// desktop looks entries up ($XDG_DATA_HOME, then $XDG_DATA_DIRS, each with "applications/"),
// skipping entries that are hidden, meant for another desktop ($XDG_CURRENT_DESKTOP), larger
// than 1 MiB (no desktop writes such an entry; reading one would keep the caller waiting) or
// whose program is not installed. An entry that is D-Bus activatable is activated through the
// session bus and counts as opened when its service answers; another is started as the entry
// says and counts as opened unless it ends with an error (or a signal) within the start window.
// Either way it is detached: it stays open when the application ends, and a program still
// running after the window is reaped by GLib's child watch (the toolkit's loop).
// Accessibility: the desktop's toolkit accessibility setting (the key "toolkit-accessibility" of
// the schema "org.gnome.desktop.interface"), turned on where that schema is installed; the
// session's accessibility bus follows it. Schemas are looked up in $GSETTINGS_SCHEMA_DIR, then
// "glib-2.0/schemas" under the data directories, as GLib does. It counts as turned on only when
// the settings are stored where other programs read them (not GLib's memory store, which keeps
// nothing past this process), the key may be written, and it reads back as on.
// Keyboard access (input monitoring): an X11 session grants it to every program, so there is
// nothing to open.
//
// The places are read from the environment when the object is made and kept, so a test can make
// one per set of places. Safe to call from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace corvane::platform {

struct DesktopSettingsPlaces {
  // Where desktop entries and schemas are searched, the first one first.
  std::vector<std::filesystem::path> data_dirs;
  // $GSETTINGS_SCHEMA_DIR's directories, searched before those of the data directories.
  std::vector<std::filesystem::path> schema_dirs;
  // The session bus that activates entries: its address, or empty for the session's own.
  std::string session_bus;
  // Where the settings are stored: empty for GLib's store of this session (dconf on a desktop),
  // else a key file of GLib's key-file store.
  std::filesystem::path settings_keyfile;
  // How long a started settings program must not fail to count as started.
  std::chrono::milliseconds start_window{1000};
};

// $XDG_DATA_HOME (or ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share);
// $GSETTINGS_SCHEMA_DIR split at ':'. Relative entries are left out: XDG base directories are
// absolute.
DesktopSettingsPlaces desktop_settings_places_from_environment();

class DesktopSettingsOpener : public Opener {
 public:
  explicit DesktopSettingsOpener(DesktopSettingsPlaces places) : places_(std::move(places)) {}

  expected<SettingsOpened, SettingsError> open_settings(SettingsPane pane) override;

 private:
  expected<SettingsOpened, SettingsError> open_sound_settings();
  expected<SettingsOpened, SettingsError> turn_on_toolkit_accessibility();

  const DesktopSettingsPlaces places_;
};

}  // namespace corvane::platform
