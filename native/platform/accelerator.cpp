/*
 * Turns accelerator text into modifier flags plus a canonical key, and maps such keys to X keysym
 * names. The parser splits off the key first, then walks the modifiers from left to right, and the
 * first word it doesn't know ends the parse with an error quoting the whole text. The menu check
 * runs the same parser over a menu tree and keeps only the error. Nothing here holds state between
 * calls.
 */
#include "platform/accelerator.hpp"

#include <array>

namespace corvane::platform {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 26> kNamedKeys = {
    "Space", "Enter", "Tab", "Escape", "Backspace", "Delete", "Up",  "Down", "Left",
    "Right", "Home",  "End", "PageUp", "PageDown",  "F1",     "F2",  "F3",   "F4",
    "F5",    "F6",    "F7",  "F8",     "F9",        "F10",    "F11", "F12"};

struct KeysymName {
  std::string_view key;
  std::string_view keysym;
};
constexpr std::array<KeysymName, 14> kKeysymNames = {{
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Escape", "Escape"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
}};

}  // namespace

// Compares with exact case, so it relies on the canonical spelling that parse_accelerator stores.
// For F1 to F12 the result views the caller's own characters and must not outlive them.
std::string_view keysym_name(std::string_view key) {
  if (key.size() == 1) return {};
  for (const KeysymName& named : kKeysymNames) {
    if (key == named.key) return named.keysym;
  }
  return key;  // F1 .. F12
}

expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  auto fail = [text](std::string_view what, std::string_view part) {
    return unexpected("unknown " + std::string(what) + " \"" + std::string(part) +
                      "\" in accelerator \"" + std::string(text) + "\"");
  };
  if (text.empty()) return unexpected(std::string("empty accelerator"));
  // The key is what follows the last "+", unless the key is "+" itself ("Ctrl++").
  std::string_view modifiers;
  std::string_view key;
  if (text == "+") {
    key = text;
  } else if (text.ends_with("++")) {
    // "Ctrl++" gives key "+" and modifiers "Ctrl"; splitting at the last plus would leave the key
    // empty.
    key = "+";
    modifiers = text.substr(0, text.size() - 2);
  } else if (std::size_t plus = text.rfind('+'); plus != std::string_view::npos) {
    key = text.substr(plus + 1);
    modifiers = text.substr(0, plus);
  } else {
    key = text;
  }

  Accelerator accelerator;
  // A leading plus, as in "+A", leaves no modifier text but still enters the loop once, so the
  // empty modifier is rejected instead of being read as plain "A".
  bool more = !modifiers.empty() || (text.starts_with('+') && text != "+");
  while (more) {
    std::size_t plus = modifiers.find('+');
    std::string_view m = modifiers.substr(0, plus);
    // Decided before the prefix is cut, so "Ctrl++A" gets a second pass with an empty word and
    // fails.
    more = plus != std::string_view::npos;
    if (more) modifiers.remove_prefix(plus + 1);
    if (same_word(m, "CmdOrCtrl") || same_word(m, "CommandOrControl") || same_word(m, "Ctrl") ||
        same_word(m, "Control")) {
      accelerator.control = true;
    } else if (same_word(m, "Shift")) {
      accelerator.shift = true;
    } else if (same_word(m, "Alt") || same_word(m, "Option")) {
      accelerator.alt = true;
    } else if (same_word(m, "Super") || same_word(m, "Cmd") || same_word(m, "Command") ||
               same_word(m, "Meta")) {
      accelerator.super_key = true;
    } else {
      return fail("modifier", m);
    }
  }

  // The bounds leave out space and control characters; a space has to be written "Space".
  if (key.size() == 1 && key[0] > 0x20 && key[0] < 0x7f) {
    accelerator.key = std::string(1, lower(key[0]));
    return accelerator;
  }
  for (std::string_view name : kNamedKeys) {
    if (same_word(key, name)) {
      accelerator.key = std::string(name);
      return accelerator;
    }
  }
  return fail("key", key);
}

ShellResult<> check_menu_accelerators(const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (!item.accelerator.empty()) {
      if (auto parsed = parse_accelerator(item.accelerator); !parsed) {
        return unexpected(ShellError{parsed.error()});
      }
    }
    // An item's own accelerator is checked before its submenu, so the first error in menu order is
    // returned.
    if (auto nested = check_menu_accelerators(item.items); !nested) return nested;
  }
  return {};
}

}  // namespace corvane::platform
