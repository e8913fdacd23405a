/*
 * Checks how accelerator texts are split into modifiers and a key, which texts are refused, and
 * that a menu check reaches accelerators in nested submenus.
 */
#include "platform/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

TEST(Accelerator, ParsesModifiersAndKeys) {
  struct Case {
    const char* text;
    bool control, shift, alt, super_key;
    const char* key;
  };
  // "CmdOrCtrl" sets control while "Cmd" alone sets the super key. Single letters come back in
  // lower case, named keys unchanged. In "Ctrl++" the first plus separates and the second is the
  // key.
  const Case cases[] = {
      {"CmdOrCtrl+,", true, false, false, false, ","},
      {"CommandOrControl+Shift+Z", true, true, false, false, "z"},
      {"ctrl+alt+Delete", true, false, true, false, "Delete"},
      {"Option+Space", false, false, true, false, "Space"},
      {"Super+F12", false, false, false, true, "F12"},
      {"Cmd+Q", false, false, false, true, "q"},
      {"Ctrl++", true, false, false, false, "+"},
      {"+", false, false, false, false, "+"},
      {"W", false, false, false, false, "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->control, c.control);
    EXPECT_EQ(parsed->shift, c.shift);
    EXPECT_EQ(parsed->alt, c.alt);
    EXPECT_EQ(parsed->super_key, c.super_key);
    EXPECT_EQ(parsed->key, c.key);
  }
}

TEST(Accelerator, RefusesWhatNamesNoKey) {
  // The key must come last and be known: "Ctrl+" has none, and F13 is refused although F12 parses.
  for (const char* text : {"", "Ctrl+", "+W", "Hyper+A", "Ctrl+F13", "Ctrl+é", "Ctrl++Shift"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_accelerator(text));
  }
  EXPECT_EQ(parse_accelerator("Hyper+A").error(),
            "unknown modifier \"Hyper\" in accelerator \"Hyper+A\"");
}

TEST(Accelerator, MenuCheckFindsABadAcceleratorInASubmenu) {
  Menu menu;
  menu.items = {MenuItem::submenu(
      "App", {MenuItem::action("ok", "Fine", "CmdOrCtrl+,"),
              MenuItem::submenu("More", {MenuItem::action("bad", "Bad", "Ctrl+Nope")})})};
  auto checked = check_menu_accelerators(menu.items);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("Nope"), std::string::npos);
  // Removes the "More" submenu with its bad entry; the remaining action is valid, so the same
  // check now passes.
  menu.items[0].items.pop_back();
  EXPECT_TRUE(check_menu_accelerators(menu.items));
}

}  // namespace
}  // namespace corvane::platform
