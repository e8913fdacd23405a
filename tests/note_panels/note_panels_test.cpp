// The note panels' native side: which configured panel holds the keyboard (the conditional
// clears that keep a later panel's entry), and copying a note as plain text and HTML.
#include "zarqo/note_panels.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/sim_world.hpp"

namespace corvane {
namespace {

// Distinct identities that are never dereferenced.
int scratchpad_object = 0;
int notetaker_object = 0;
void* const kScratchpad = &scratchpad_object;
void* const kNotetaker = &notetaker_object;

// The native side keeps its record of configured panels and of the keyboard holder outside this
// fixture, so what one test leaves behind would be seen by the next. The first test starts by
// expecting no holder at all.
class NotePanels : public ::testing::Test {
 protected:
  // Runs after a failed assertion too. Both panels are released whether or not the test configured
  // them, so a release of an unknown or already released panel has to be harmless.
  ~NotePanels() override {
    zarqo_note_panel_released(kScratchpad);
    zarqo_note_panel_released(kNotetaker);
  }
};

TEST_F(NotePanels, TheKeyPanelFollowsFocusOfConfiguredPanelsOnly) {
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);
  // A key change counts for a panel only once that panel has been configured; before that it is
  // dropped, not remembered.
  zarqo_note_panel_key_changed(kScratchpad, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0) << "an unconfigured panel counted";
  // A null panel leaves no holder, even though the second argument says it is key.
  zarqo_scratchpad_configure_window(nullptr, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);

  // The second argument tells whether the panel is key at the moment of configuring. With 1 the
  // panel holds the keyboard at once, with no key change needed.
  zarqo_scratchpad_configure_window(kScratchpad, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  zarqo_note_panel_key_changed(kScratchpad, 0);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);
  zarqo_note_panel_key_changed(kScratchpad, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  zarqo_note_panel_released(kScratchpad);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0) << "a released panel kept the keyboard";
  // The release has to end the following as well as clear the entry; otherwise this late key
  // change would bring back a panel that is gone.
  zarqo_note_panel_key_changed(kScratchpad, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0) << "a released panel is still followed";
}

TEST_F(NotePanels, ConfiguringTwiceFollowsThePanelOnce) {
  zarqo_scratchpad_configure_window(kScratchpad, 0);
  // The second call still applies its key state, 0 and then 1, although the panel is already
  // followed.
  zarqo_scratchpad_configure_window(kScratchpad, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  // One release ends the following, as it would with a single observer.
  zarqo_note_panel_released(kScratchpad);
  // If the second configuring had added another registration, one release would leave it in place
  // and this key change would count.
  zarqo_note_panel_key_changed(kScratchpad, 1);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);
}

TEST_F(NotePanels, ALateResignationOrReleaseNeverErasesAnotherPanelsEntry) {
  zarqo_scratchpad_configure_window(kScratchpad, 1);
  zarqo_scratchpad_configure_window(kNotetaker, 0);
  // The entry passes straight from the scratchpad to the notetaker. The scratchpad's resignation
  // arrives after that, so clearing without comparing the panel would wipe the notetaker's entry.
  zarqo_note_panel_key_changed(kNotetaker, 1);
  zarqo_note_panel_key_changed(kScratchpad, 0);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  // Configuring with 0 clears under the same condition: it removes the entry only if it belongs to
  // this panel. The release on the next line follows the same rule.
  zarqo_scratchpad_configure_window(kScratchpad, 0);
  zarqo_note_panel_released(kScratchpad);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 1);
  zarqo_note_panel_key_changed(kNotetaker, 0);
  EXPECT_EQ(zarqo_note_panel_has_keyboard_focus(), 0);
}

TEST(NoteCopy, WritesOneItemWithPlainTextAndHtml) {
  testing::SimWorld world;
  // The accented letter takes two bytes in UTF-8, so the comparisons below also show that the
  // bytes arrive unchanged.
  ASSERT_EQ(zarqo_scratchpad_copy("a \u00e9 b", "<p>a <b>\u00e9</b> b</p>"),
            ZARQO_SCRATCHPAD_COPIED);
  auto items = world.desktop.clipboard();
  ASSERT_EQ(items.size(), 1u);
  // The order is part of the expectation: plain text first, then HTML, both in one clipboard item.
  const auto& reps = items[0].representations;
  ASSERT_EQ(reps.size(), 2u);
  EXPECT_EQ(reps[0].type, platform::clipboard_type::plain_text);
  EXPECT_EQ(std::string(reps[0].data.begin(), reps[0].data.end()), "a \u00e9 b");
  EXPECT_EQ(reps[1].type, platform::clipboard_type::html);
  EXPECT_EQ(std::string(reps[1].data.begin(), reps[1].data.end()), "<p>a <b>\u00e9</b> b</p>");

  // Empty strings are valid texts and count as copied, unlike the null pointers refused in the
  // next test.
  ASSERT_EQ(zarqo_scratchpad_copy("", ""), ZARQO_SCRATCHPAD_COPIED);
  EXPECT_EQ(world.desktop.clipboard_text(), "");
}

TEST(NoteCopy, RefusedTextsLeaveTheClipboardAndAFailedWriteAnswersNotCopied) {
  testing::SimWorld world;
  ASSERT_EQ(zarqo_scratchpad_copy("kept", "<p>kept</p>"), ZARQO_SCRATCHPAD_COPIED);
  // The byte ff never occurs in UTF-8, and c3 opens a two-byte sequence that is missing its second
  // byte. One bad text of the two is enough to refuse the copy.
  EXPECT_EQ(zarqo_scratchpad_copy("bad \xff", "<p>x</p>"), ZARQO_SCRATCHPAD_NOT_COPIED);
  EXPECT_EQ(zarqo_scratchpad_copy("x", "bad \xc3"), ZARQO_SCRATCHPAD_NOT_COPIED);
  EXPECT_EQ(zarqo_scratchpad_copy(nullptr, "x"), ZARQO_SCRATCHPAD_NOT_COPIED);
  EXPECT_EQ(zarqo_scratchpad_copy("x", nullptr), ZARQO_SCRATCHPAD_NOT_COPIED);
  EXPECT_EQ(world.desktop.clipboard_text(), "kept");
  // Here both texts are valid, so the answer comes from the failed write alone. The clipboard's
  // content after such a failure is not checked.
  world.desktop.fail_clipboard_writes(1);
  EXPECT_EQ(zarqo_scratchpad_copy("x", "<p>x</p>"), ZARQO_SCRATCHPAD_NOT_COPIED);
}

}  // namespace
}  // namespace corvane
