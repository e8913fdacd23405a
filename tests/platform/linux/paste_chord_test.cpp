// Which keys paste into which X11 application.
#include "platform/linux/paste_chord.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::platform {
namespace {

TEST(PasteChord, ByRoleAndWindowClass) {
  using R = ElementRole;
  using C = PasteChord;
  struct Case {
    R role;
    std::optional<std::string> instance;
    std::optional<std::string> app_class;
    C chord;
  };
  const Case cases[] = {
      // Text fields paste with Ctrl+V, in a terminal's own dialog too.
      {R::other, "mousepad", "Mousepad", C::control_v},
      {R::other, "xfce4-terminal", "Xfce4-terminal", C::control_v},
      {R::web_area, "chromium", "Chromium", C::control_v},
      // VTE terminals (by either name, in any case) take Ctrl+Shift+V, seen or not.
      {R::terminal, "xfce4-terminal", "Xfce4-terminal", C::control_shift_v},
      {R::terminal, "gnome-terminal-server", "Gnome-terminal", C::control_shift_v},
      {R::window, std::nullopt, "Gnome-terminal", C::control_shift_v},
      {R::window, "konsole", std::nullopt, C::control_shift_v},
      // xterm and its relatives paste PRIMARY with Shift+Insert.
      {R::window, "xterm", "XTerm", C::shift_insert},
      {R::window, "urxvt", "URxvt", C::shift_insert},
      // An unknown terminal, or a window that shows no field: Shift+Insert, which nearly every
      // toolkit takes.
      {R::terminal, "someterm", "Someterm", C::shift_insert},
      {R::window, "featherpad", "FeatherPad", C::shift_insert},
      {R::window, std::nullopt, std::nullopt, C::shift_insert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance.value_or("-") + " / " + c.app_class.value_or("-"));
    EXPECT_EQ(paste_chord_for(c.role, c.instance, c.app_class), c.chord);
  }
}

}  // namespace
}  // namespace corvane::platform
