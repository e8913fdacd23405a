#include "platform/linux/session_check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace corvane::platform {
namespace {

struct SessionCase {
  const char* name;
  std::optional<std::string> session_type;  // XDG_SESSION_TYPE, unset when empty
  std::optional<std::string> wayland_display;
  bool x11_display;
  bool xwayland;
  bool supported;
};

// The environment of each case, and what the display probe would find there.
SessionFacts facts_of(const SessionCase& c) {
  std::map<std::string, std::string> environment;
  if (c.session_type) environment["XDG_SESSION_TYPE"] = *c.session_type;
  if (c.wayland_display) environment["WAYLAND_DISPLAY"] = *c.wayland_display;
  return read_session_facts(
      [&environment](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
      },
      [&c](SessionFacts& facts) {
        facts.x11_display = c.x11_display;
        facts.xwayland = c.xwayland;
      });
}

TEST(SessionCheck, OnlyASessionWithARealX11ServerCarriesTheShortcutAndTheInsertion) {
  const SessionCase cases[] = {
      {"an X11 session", "x11", std::nullopt, true, false, true},
      {"an X11 server with no session type (startx)", std::nullopt, std::nullopt, true, false,
       true},
      // A private X server inside a Wayland desktop (a nested or virtual one) is an X11 session
      // for everything that runs on it.
      {"a real X server under a Wayland desktop", "wayland", std::nullopt, true, false, true},
      {"a Wayland session with only XWayland", "wayland", "wayland-0", true, true, false},
      {"XWayland with the session type unset", std::nullopt, "wayland-0", true, true, false},
      {"XWayland whatever the session type says", "x11", std::nullopt, true, true, false},
      {"a Wayland session without any X11 display", "wayland", "wayland-0", false, false, false},
      {"a Wayland compositor's socket without any X11 display", "tty", "wayland-1", false, false,
       false},
      {"a Wayland session type without any display at all", "wayland", std::nullopt, false, false,
       false},
      // An empty WAYLAND_DISPLAY names no compositor.
      {"no display at all, empty WAYLAND_DISPLAY", "tty", "", false, false, true},
      {"no display at all", std::nullopt, std::nullopt, false, false, true},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string notice = unsupported_session_notice(facts_of(c));
    EXPECT_EQ(notice.empty(), c.supported) << notice;
    if (!c.supported) {
      // One sentence that names what is missing and what cannot be done without it.
      EXPECT_NE(notice.find("X11 session"), std::string::npos) << notice;
      EXPECT_NE(notice.find("Wayland"), std::string::npos) << notice;
      EXPECT_NE(notice.find("shortcut"), std::string::npos) << notice;
      EXPECT_EQ(notice.find('\n'), std::string::npos) << notice;
    }
  }
}

TEST(SessionCheck, ReadsTheVariablesAsTheyAre) {
  SessionFacts facts = facts_of({"", "wayland", "wayland-0", false, false, false});
  EXPECT_EQ(facts.session_type, "wayland");
  EXPECT_TRUE(facts.wayland_display);
  EXPECT_FALSE(facts.x11_display);
}

// Run directly, the test has no display; run under xvfb-run it has one, which is no XWayland.
TEST(SessionCheck, LooksAtTheRealDisplay) {
  auto environment = [](const char* name) { return std::getenv(name); };
  if (std::getenv("CORVANE_EXPECT_X11")) {
    SessionFacts facts = read_session_facts(environment);
    EXPECT_TRUE(facts.x11_display);
    EXPECT_FALSE(facts.xwayland);
  } else {
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(read_session_facts(environment).x11_display);
  }
}

}  // namespace
}  // namespace corvane::platform
