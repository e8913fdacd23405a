#include "platform/linux/paste_chord.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace corvane::platform {
namespace {

// WM_CLASS names (compared without case) of terminals that paste the CLIPBOARD with
// Ctrl+Shift+V.
constexpr std::array<std::string_view, 20> kControlShiftV = {
    "gnome-terminal",
    "gnome-terminal-server",
    "xfce4-terminal",
    "mate-terminal",
    "tilix",
    "terminator",
    "lxterminal",
    "qterminal",
    "konsole",
    "guake",
    "sakura",
    "terminology",
    "kitty",
    "alacritty",
    "foot",
    "wezterm",
    "org.wezfurlong.wezterm",
    "tilda",
    "roxterm",
    "kgx",
};

// Terminals that paste PRIMARY with Shift+Insert and take Ctrl+Shift+V as a character.
constexpr std::array<std::string_view, 10> kShiftInsert = {
    "xterm", "uxterm", "rxvt", "urxvt", "st", "st-256color", "aterm", "eterm", "mlterm", "kterm",
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

template <std::size_t N>
bool named_in(const std::array<std::string_view, N>& names,
              const std::optional<std::string>& instance,
              const std::optional<std::string>& app_class) {
  for (const auto* name : {&instance, &app_class}) {
    if (!*name) continue;
    const std::string wanted = lower(**name);
    if (std::find(names.begin(), names.end(), wanted) != names.end()) return true;
  }
  return false;
}

}  // namespace

PasteChord paste_chord_for(ElementRole role, const std::optional<std::string>& instance,
                           const std::optional<std::string>& app_class) {
  // A text field is a text field, in a terminal's own dialogs too.
  if (role != ElementRole::terminal && role != ElementRole::window) return PasteChord::control_v;
  if (named_in(kShiftInsert, instance, app_class)) return PasteChord::shift_insert;
  if (named_in(kControlShiftV, instance, app_class)) return PasteChord::control_shift_v;
  return PasteChord::shift_insert;
}

}  // namespace corvane::platform
