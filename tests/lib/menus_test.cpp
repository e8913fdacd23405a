// The application menu and the tray: their items, what their clicks do, and paste-last.
#include "lib/menus.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>
#include <algorithm>

#include "../support/temp_dir.hpp"
#include "lib/bundle_icons.hpp"
#include "lib_world.hpp"
#include "platform/png_header.hpp"
#include "platform/shell_dispatch.hpp"
#include "store/migrations.hpp"
#include "store/repository.hpp"

namespace corvane::lib::testing {
namespace {

using corvane::testing::eventually;

using platform::MenuItem;

// The intent payloads are compared as whole strings, so key order and spacing count as well as the
// values.
constexpr const char* kIntent = "navigation://intent";
constexpr const char* kUpdatesIntent = R"({"destination":"updates","editor":null})";
constexpr const char* kSettingsIntent = R"({"destination":"settings","editor":null})";

// The bar's own items 0 and 1 keep their places and three new entries go in at indexes 2, 3 and 4.
// What was at index 2 therefore moves to 5, and the submenu grows by exactly three.
TEST(Menus, TheApplicationMenuGetsItsItemsAtPositionsTwoToFour) {
  platform::Menu bar = platform::standard_menu_bar("Corvane");
  platform::Menu menu = application_menu(bar);
  const auto& first = menu.items.at(0).items;
  ASSERT_EQ(first.size(), bar.items[0].items.size() + 3);
  EXPECT_EQ(first[2].kind, MenuItem::Kind::action);
  EXPECT_EQ(first[2].id, "app-settings");
  EXPECT_EQ(first[2].text, "Settings\u2026");
  EXPECT_EQ(first[2].accelerator, "CmdOrCtrl+,");
  EXPECT_EQ(first[3].id, "check-for-updates");
  EXPECT_EQ(first[3].text, "Check for Updates\u2026");
  EXPECT_EQ(first[3].accelerator, "");
  EXPECT_EQ(first[4].kind, MenuItem::Kind::separator);
  EXPECT_EQ(first[5].text, bar.items[0].items[2].text) << "the shell's items stay after them";
  EXPECT_TRUE(first[2].enabled && first[3].enabled);
  EXPECT_EQ(menu.items.size(), bar.items.size());

  // A bar without a leading submenu is left as it is.
  platform::Menu flat;
  // The only top-level entry is an action, not a submenu, so there is nowhere to insert. The empty
  // menu below has no first entry to look at and must come back empty too.
  flat.items = {MenuItem::action("x", "X")};
  EXPECT_EQ(application_menu(flat).items.size(), 1u);
  EXPECT_TRUE(application_menu(platform::Menu{}).items.empty());
}

TEST(Menus, TheTrayHasItsIdTooltipIconAndItems) {
  platform::TrayOptions tray = tray_options();
  EXPECT_EQ(tray.id, "corvane");
  EXPECT_EQ(tray.tooltip, "Corvane");
  EXPECT_TRUE(tray.icon_is_template);
  struct Row {
    const char* id;
    const char* text;
  };
  // A row with a null id stands for a separator, for which only the kind is checked.
  const Row rows[] = {{"show-hub", "Open Corvane"},
                      {"toggle", "Start or stop dictation"},
                      {"paste-last", "Paste last dictation"},
                      {"settings", "Settings"},
                      {nullptr, nullptr},
                      {"quit", "Quit Corvane"}};
  ASSERT_EQ(tray.menu.items.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const MenuItem& item = tray.menu.items[i];
    if (!rows[i].id) {
      EXPECT_EQ(item.kind, MenuItem::Kind::separator);
      continue;
    }
    EXPECT_EQ(item.kind, MenuItem::Kind::action);
    EXPECT_EQ(item.id, rows[i].id);
    EXPECT_EQ(item.text, rows[i].text);
    EXPECT_TRUE(item.accelerator.empty());
    EXPECT_TRUE(item.enabled);
  }

  // A 32 x 32 RGBA glyph: black where it is drawn, transparent around it.
  auto header = platform::read_png_header(tray.icon_png);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 32u);
  EXPECT_EQ(header->height, 32u);
  EXPECT_EQ(header->bit_depth, 8);
  EXPECT_EQ(header->color_type, platform::kPngColorRgba);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(tray.icon_png.data()),
                                      tray.icon_png.size(), nullptr));
  // Closing tells the loader that no more data follows. It fails on an incomplete image, so the
  // pixels are read only after it succeeds.
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The loader owns this pixbuf and no reference is taken here, so the loader must live until the
  // last pixel has been read.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int drawn = 0, clear = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Rows may be padded, so the row offset uses the stride and not 32 * 4. For x = 3, y = 2 the
      // pixel starts at 2 * stride + 12.
      const guchar* p = pixels + y * stride + x * 4;
      // The OR of the three channels is 0 only when each is 0, so one check covers black; it
      // applies to transparent pixels as well.
      EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
      (p[3] == 0 ? clear : drawn) += 1;
    }
  }
  // The two counts add up to 32 * 32 = 1024, and a partly transparent pixel counts as drawn. The
  // bounds rule out an empty glyph and a filled square without fixing its exact shape.
  EXPECT_GT(drawn, 100);
  EXPECT_GT(clear, 500);
  g_object_unref(loader);
}

// Starts the shell with both menus installed, then puts it in the state of a closed hub. A click
// that brings the hub forward thus has a visible effect to check.
class MenuEvents : public LibWorld {
 protected:
  void start_with_menus() {
    start([this] {
      EXPECT_TRUE(install_app_menu(app));
      EXPECT_TRUE(install_tray(app));
    });
    // The hub is closed: hidden, and the application an accessory.
    ASSERT_TRUE(shell.on_main([this] { (void)shell.hide_window("hub"); }));
    (void)shell.set_activation_policy(platform::ActivationPolicy::accessory);
  }
  // Clicks an item by id and waits for the shell to settle, so that what the handler did on the
  // shell can be checked next. A failed assertion leaves only this helper; the calling test goes
  // on.
  void click(const char* id) {
    ASSERT_TRUE(shell.click_menu(id)) << id;
    ASSERT_TRUE(shell.settle());
  }
  // All three conditions matter, since start_with_menus() hides the hub and makes the application
  // an accessory. A hub that is shown while the application stays an accessory does not count as
  // in front.
  bool hub_in_front() {
    auto hub = shell.window("hub");
    return hub->visible && hub->focused &&
           shell.activation_policy() == platform::ActivationPolicy::regular;
  }
};

TEST_F(MenuEvents, BothMenusAreInstalledThroughTheShell) {
  start_with_menus();
  auto menu = shell.app_menu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->items[0].items[2].id, "app-settings");
  auto trays = shell.trays();
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(trays[0].id, "corvane");
  EXPECT_EQ(trays[0].icon_png, std::string(tray_icon_png()));
}

// A desktop that shows no tray icon (stock GNOME without an extension): the application menu
// in the hub's header bar carries the tray's dictation items, and they do what the tray's do.
TEST_F(MenuEvents, WithoutATrayHostTheApplicationMenuCarriesTheTraysDictationItems) {
  auto ids = [](const platform::Menu& menu) {
    std::vector<std::string> found;
    for (const MenuItem& item : menu.items.at(0).items) found.push_back(item.id);
    return found;
  };
  // Called without word of a missing tray host, the menu leaves the dictation items out, so they
  // do not appear twice on a desktop that has the tray.
  const std::vector<std::string> hosted = ids(application_menu(platform::standard_menu_bar("C")));
  EXPECT_EQ(std::count(hosted.begin(), hosted.end(), "toggle"), 0);
  EXPECT_EQ(std::count(hosted.begin(), hosted.end(), "paste-last"), 0);

  int toggles = 0;
  hooks.toggle_dictation = [&] { ++toggles; };
  // Set before the start, because the application menu is installed within the setup hook.
  shell.set_tray_hosted(false);
  start_with_menus();
  auto menu = shell.app_menu();
  ASSERT_TRUE(menu);
  const auto& first = menu->items.at(0).items;
  // Two items of the bar's own, three for settings and updates, then toggle, paste-last and a
  // separator make eight, at indexes 0 to 7.
  ASSERT_GE(first.size(), 8u);
  EXPECT_EQ(first[5].id, "toggle");
  EXPECT_EQ(first[5].text, "Start or stop dictation");
  EXPECT_EQ(first[6].id, "paste-last");
  EXPECT_EQ(first[6].text, "Paste last dictation");
  EXPECT_EQ(first[7].kind, MenuItem::Kind::separator);
  click("toggle");
  // The tray is installed as well and has an item with the same id, so a count of 2 would mean
  // that both menus' handlers took the one click.
  EXPECT_EQ(toggles, 1) << "the menu's toggle does not reach the dictation once";
}

TEST_F(MenuEvents, UpdatesAndSettingsOpenTheHubOnTheirView) {
  start_with_menus();
  click("check-for-updates");
  EXPECT_TRUE(hub_in_front());
  // The intent goes out to all three windows, not just to the hub that is to act on it.
  for (const char* label : {"hub", "notetaker", "scratchpad"}) {
    EXPECT_EQ(payloads(label, kIntent), std::vector<std::string>{kUpdatesIntent}) << label;
  }
  click("app-settings");
  // The tray's item has its own id, "settings", beside the application menu's "app-settings"; both
  // lead to the same intent.
  click("settings");
  // Each item is handled once, by its own menu's handler.
  EXPECT_EQ(payloads("hub", kIntent),
            (std::vector<std::string>{kUpdatesIntent, kSettingsIntent, kSettingsIntent}));
}

TEST_F(MenuEvents, OpenShowsTheHubAndToggleReachesTheDictation) {
  int toggles = 0;
  hooks.toggle_dictation = [&] { ++toggles; };
  start_with_menus();
  click("show-hub");
  EXPECT_TRUE(hub_in_front());
  // Opening only raises the hub: with no intent sent, the page stays on the view it had.
  EXPECT_TRUE(payloads("hub", kIntent).empty());
  click("toggle");
  EXPECT_EQ(toggles, 1);
}

TEST_F(MenuEvents, QuitGoesThroughTheCloseHandshake) {
  // start() makes its windows directly on the shell, without the creation code that registers
  // these states, so the test registers them itself.
  add_window_states();
  // Marks the notetaker page as ready to answer. The quit then sends it a close request and waits,
  // instead of ending the run at once.
  notetaker_state->notetaker_ready = true;
  start_with_menus();
  click("quit");
  EXPECT_FALSE(shell.ending()) << "held back until the notetaker page answers";
  EXPECT_EQ(payloads("notetaker", "notetaker://close-request").size(), 1u);
  // The quit reached the run-event handler as one exit request and was held there. No page answers
  // in this test, so the fixture's destructor ends the run.
  EXPECT_EQ(exit_requests, 1);
}

// Adds a migrated history database in a temporary directory and a simulated application in front
// with an empty text field. Tests fill the history with add_dictation() and read what the paste
// put in the field.
class PasteLast : public MenuEvents {
 protected:
  static constexpr std::int32_t kPid = 700;

  void SetUp() override {
    dir_ = std::filesystem::canonical(temp_.path());
    auto repo = store::Repository::open(dir_ / "zarqo-velloth.sqlite3", dir_);
    ASSERT_TRUE(repo.has_value()) << repo.error().debug();
    repository_ = std::make_shared<store::Repository>(std::move(*repo));
    auto migrated = repository_->with_connection(
        [](store::Connection& c) { return store::apply_migrations(c); });
    ASSERT_TRUE(migrated.has_value()) << migrated.error().debug();
    services.manage(repository_);
    world.desktop.add_application(kPid, "Notes", "org.example.notes");
    world.desktop.set_frontmost(kPid);
    field_ = world.desktop.add_field(kPid, u"", {0, 0});
    // Comes last, so the repository is registered and the target field exists before any menu item
    // can be clicked.
    start_with_menus();
  }

  // Only the id, time and transcript vary between rows. The times share one fixed-width UTC form,
  // so their order as text is their order in time.
  void add_dictation(const std::string& id, const std::string& created_at,
                     const std::string& transcript) {
    auto done = repository_->with_connection([&](store::Connection& c) {
      return c.execute_statement(
          "INSERT INTO dictations (id, created_at_utc, transcript, duration_ms, model_id, "
          "model_revision, insertion_status) VALUES (?1, ?2, ?3, 1000, 'm', 'r', 'copied')",
          {store::sql_text(id), store::sql_text(created_at), store::sql_text(transcript)});
    });
    ASSERT_TRUE(done.has_value()) << done.error().debug();
  }

  corvane::testing::TempDir temp_;
  std::filesystem::path dir_;
  std::shared_ptr<store::Repository> repository_;
  platform::sim::SimDesktop::FieldId field_{};
};

TEST_F(PasteLast, WithAnEmptyHistoryNothingIsInserted) {
  click("paste-last");
  // The paste would run on the runtime, after click() has returned. Reading the field without this
  // could pass merely by being too early. The fixture's destructor shuts the runtime down again.
  runtime.shutdown();  // whatever it started has ended
  EXPECT_EQ(world.desktop.field_text(field_), u"");
}

TEST_F(PasteLast, TheNewestDictationIsInsertedAgainAndATieGoesToTheGreatestId) {
  add_dictation("0190a000-0000-7000-8000-000000000001", "2026-01-01T10:00:00.000Z", "older");
  // The tied row with the greater id goes in before the other. Picking the last row inserted would
  // give "tie low", and picking the first would give "older", so only time and then id leads to
  // "tie high".
  add_dictation("0190a000-0000-7000-8000-000000000003", "2026-01-02T10:00:00.000Z", "tie high");
  add_dictation("0190a000-0000-7000-8000-000000000002", "2026-01-02T10:00:00.000Z", "tie low");
  click("paste-last");
  // Polls, because the insertion finishes some time after the click has settled.
  ASSERT_TRUE(eventually([&] { return world.desktop.field_text(field_) == u"tie high"; }))
      << "field holds something else";
  // The paste records nothing.
  auto count = repository_->with_connection([](store::Connection& c) {
    return c.query_row("SELECT count(*) FROM dictations", {},
                       [](store::Statement& s) { return s.column_int64(0); });
  });
  ASSERT_TRUE(count.has_value());
  // Three rows were added above and three remain, so pasting again does not store a new dictation.
  EXPECT_EQ(*count, 3);
}

// The paste goes in by the spacing rule of every insertion: one space after a sentence's end.
TEST_F(PasteLast, TheDictationIsSpacedAfterTheSentenceBeforeTheCaret) {
  add_dictation("0190a000-0000-7000-8000-000000000001", "2026-01-01T10:00:00.000Z", "hello world");
  // "Done." is five characters long, so position 5 with nothing selected puts the caret right
  // after the full stop. The paste is expected in this field, not in the empty one from SetUp().
  const auto after_sentence = world.desktop.add_field(kPid, u"Done.", {5, 0});
  click("paste-last");
  ASSERT_TRUE(eventually([&] {
    // The stored transcript has no leading space; the one between the full stop and "hello" is
    // added on insertion.
    return world.desktop.field_text(after_sentence) == u"Done. hello world";
  })) << "the field holds something else";
}

}  // namespace
}  // namespace corvane::lib::testing
