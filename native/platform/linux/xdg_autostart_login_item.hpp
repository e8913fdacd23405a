// The login item on a freedesktop session: a desktop entry in the user's XDG autostart
// directory, which the session manager starts at login.
//
// Status: no entry is not_registered; a regular file is enabled, unless it says the session
// must not start it (Hidden=true or X-GNOME-Autostart-enabled=false, as the desktop's startup
// settings write it), which is requires_approval; an autostart directory that cannot be named,
// or something other than a regular file at the entry's path (a symbolic link is never
// followed), is not_found. The entry is written to a temporary file in the same directory and
// renamed into place, and removed with one unlink, so the session never sees half an entry.
#pragma once

#include <filesystem>
#include <string>

#include "platform/login_item.hpp"

namespace corvane::platform {

struct XdgAutostartOptions {
  // The autostart directory; empty when the environment names no configuration directory.
  std::filesystem::path autostart_dir;
  // The entry's file name within it.
  std::string entry_name;
  // The program the session starts; empty when it cannot be determined.
  std::filesystem::path executable;
};

// $XDG_CONFIG_HOME/autostart (when that variable holds an absolute path) or
// $HOME/.config/autostart, the entry "sh.zarqo.velloth.desktop" and this process's executable.
XdgAutostartOptions xdg_autostart_options_from_environment();

// The entry text for `executable`, or empty when the path cannot be written into an entry (it
// holds a control character).
std::string xdg_autostart_entry_text(const std::filesystem::path& executable);

class XdgAutostartLoginItem : public LoginItem {
 public:
  explicit XdgAutostartLoginItem(XdgAutostartOptions options) : options_(std::move(options)) {}

  LoginItemStatus status() override;
  // Creates the autostart directory (mode 0700) when missing and writes the entry atomically.
  bool register_item() override;
  // Removes the entry; an entry that is already gone is success.
  bool unregister_item() override;

 private:
  std::filesystem::path entry_path() const { return options_.autostart_dir / options_.entry_name; }
  XdgAutostartOptions options_;
};

}  // namespace corvane::platform
