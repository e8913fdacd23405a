// The note panels over the simulated shell, made as setup makes them: the key note panel that the
// insertion engine asks follows the panels' focus, and a note panel floats only while it holds
// the keyboard.
#include "windows/note_panels.hpp"

#include <gtest/gtest.h>

#include "../lib/lib_world.hpp"
#include "zarqo/note_panels.h"

namespace corvane::windows {
namespace {

using platform::WindowLevel;

class NotePanelFocus : public lib::testing::LibWorld {
 protected:
  ~NotePanelFocus() override {
    // The key panel is process-wide: leave none behind for the next test.
    for (void* panel : natives) zarqo_note_panel_released(panel);
  }

  void focus(const char* label) {
    ASSERT_TRUE(shell.focus(label)) << label;
    ASSERT_TRUE(shell.settle());
  }
  WindowLevel level(const char* label) { return shell.window(label)->level; }

  std::vector<void*> natives;
};

TEST_F(NotePanelFocus, TheKeyPanelAndTheLevelsFollowTheFocus) {
  start_app_windows();
  ASSERT_FALSE(shell.ending()) << "the windows could not be made";
  ASSERT_TRUE(shell.on_main([this] {
    for (const char* label : {"scratchpad", "notetaker"}) {
      natives.push_back(*shell.native_window(label));
    }
  }));
  // The hub has the focus after the start; the note panels stand at the normal level.
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);
  EXPECT_EQ(level("scratchpad"), WindowLevel::normal);
  EXPECT_EQ(level("notetaker"), WindowLevel::normal);

  ASSERT_TRUE(shell.on_main([this] { (void)shell.show_window("scratchpad"); }));
  focus("scratchpad");
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  EXPECT_EQ(level("scratchpad"), WindowLevel::floating);

  ASSERT_TRUE(shell.on_main([this] { (void)shell.show_window("notetaker"); }));
  focus("notetaker");
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  EXPECT_EQ(level("scratchpad"), WindowLevel::normal);
  EXPECT_EQ(level("notetaker"), WindowLevel::floating);

  focus("hub");
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);
  EXPECT_EQ(level("notetaker"), WindowLevel::normal);

  focus("scratchpad");
  ASSERT_TRUE(shell.on_main([this] { (void)shell.hide_window("scratchpad"); }));
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0) << "a hidden panel kept the keyboard";
}

}  // namespace
}  // namespace corvane::windows
