// Keyboard accelerators of menu items, written as modifiers and a key joined by "+"
// ("CmdOrCtrl+,", "CmdOrCtrl+Shift+Z"). On this system the command-or-control modifier is
// Control. Modifier names are matched without regard to case: CmdOrCtrl, CommandOrControl,
// Ctrl, Control, Shift, Alt, Option, Super, Cmd, Command, Meta. The key is one printable ASCII
// character or one of Space, Enter, Tab, Escape, Backspace, Delete, Up, Down, Left, Right,
// Home, End, PageUp, PageDown and F1 to F12. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "platform/menus_and_tray.hpp"

namespace corvane::platform {

struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super_key = false;
  // One printable character (letters in lower case) or a key name as listed above.
  std::string key;

  // The same modifiers and key: texts that differ only in order or case name one combination.
  bool operator==(const Accelerator&) const = default;
};

// The parsed accelerator, or a message that names what is wrong.
expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// The name of an accelerator's key in the X keysym table ("space", "Return", "Page_Up", "F1");
// empty for a one-character key, whose keysym is the character's code.
std::string_view keysym_name(std::string_view key);

// Checks every accelerator of the items and their submenus; the error names the first bad one.
ShellResult<> check_menu_accelerators(const std::vector<MenuItem>& items);

}  // namespace corvane::platform
