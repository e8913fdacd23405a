// The desktop's own settings on a freedesktop session.
//
// Sound: the first of the known sound settings programs whose desktop entry this desktop has
// (the GNOME, Cinnamon, MATE and KDE sound panels, pavucontrol and its kin), looked up as the
// desktop looks entries up ($XDG_DATA_HOME, then $XDG_DATA_DIRS, each with "applications/"),
// skipping entries that are hidden, meant for another desktop ($XDG_CURRENT_DESKTOP) or whose
// program is not installed. The program is started as the entry says, detached: it stays open
// when the application ends and is never waited for.
// Accessibility: the desktop's toolkit accessibility setting (the key "toolkit-accessibility" of
// the schema "org.gnome.desktop.interface"), turned on where that schema is installed; the
// session's accessibility bus follows it. Schemas are looked up in $GSETTINGS_SCHEMA_DIR, then
// "glib-2.0/schemas" under the data directories, as GLib does.
// Keyboard access (input monitoring): an X11 session grants it to every program, so there is
// nothing to open.
//
// The places are read from the environment when the object is made and kept, so a test can make
// one per set of places. Safe to call from any thread.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/opener.hpp"

namespace corvane::platform {

struct DesktopSettingsPlaces {
  // Where desktop entries and schemas are searched, the first one first.
  std::vector<std::filesystem::path> data_dirs;
  // $GSETTINGS_SCHEMA_DIR's directories, searched before those of the data directories.
  std::vector<std::filesystem::path> schema_dirs;
};

// $XDG_DATA_HOME (or ~/.local/share), then $XDG_DATA_DIRS (or /usr/local/share:/usr/share);
// $GSETTINGS_SCHEMA_DIR split at ':'. Relative entries are left out: XDG base directories are
// absolute.
DesktopSettingsPlaces desktop_settings_places_from_environment();

class DesktopSettingsOpener : public Opener {
 public:
  explicit DesktopSettingsOpener(DesktopSettingsPlaces places) : places_(std::move(places)) {}

  expected<void, SettingsFailure> open_settings(SettingsPane pane) override;

 private:
  expected<void, SettingsFailure> open_sound_settings();
  expected<void, SettingsFailure> turn_on_toolkit_accessibility();

  const DesktopSettingsPlaces places_;
};

}  // namespace corvane::platform
