/*
 * Runs the settings store against a migrated database in a temporary directory, where the whole
 * record is kept as JSON text in one row of the settings table. Most tests save or plant a row,
 * load it, and then compare the loaded record with the raw text in the table. Planting with put()
 * bypasses the normalising and serialising of a save, which is how old and damaged records get in.
 * The last tests break the database underneath the store, or install a login item whose status
 * get_settings reports in place of the stored flag.
 */
#include "settings/store.hpp"

#include <gtest/gtest.h>

#include "../support/installed_platform.hpp"
#include "base/json_writer.hpp"
#include "default_settings_json.hpp"
#include "platform/sim/sim_login_item.hpp"
#include "settings/normalize.hpp"
#include "settings_db.hpp"

namespace corvane::settings {
namespace {

using platform::LoginItemStatus;

class SettingsStore : public testing::SettingsDb {
 protected:
  // The login item is installed outside the fixture, so it is taken out here; otherwise a later
  // test would read the status this one left behind.
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::login_item, nullptr);
  }
};

TEST_F(SettingsStore, WithoutARowTheDefaultsLoadAndNothingIsWritten) {
  auto s = load_app_settings(repo());
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, AppSettings{});
  EXPECT_EQ(s->shortcut, "Option+Space");
  EXPECT_EQ(s->saved_languages, std::vector<std::string>{"en-US"});
  // A load that stored the defaults it answered would leave a row here.
  EXPECT_FALSE(row(kAppSettingsKey));
}

TEST_F(SettingsStore, SaveStoresTheNormalisedRecordAndLeavesTheArgumentAlone) {
  AppSettings s;
  s.shortcut = "Ctrl+Shift+D";
  s.language = LanguageChoice::specific("fr");
  s.saved_languages = {"en", "fr", "xx"};
  s.input_device_id = "CoreAudio:mic";
  s.retain_audio = true;
  AppSettings before = s;
  ASSERT_TRUE(save_app_settings(repo(), s));
  EXPECT_EQ(s, before);

  // The expected row is computed with the store's own normalising function, so the literal "fr-FR"
  // on the next line matters: it shows that "fr" really was changed and that storing the argument
  // as given would fail the comparison.
  AppSettings want = normalize_languages(s);
  EXPECT_EQ(want.language, LanguageChoice::specific("fr-FR"));
  EXPECT_EQ(row(kAppSettingsKey), json::to_text(want));
  EXPECT_EQ(updated_at(kAppSettingsKey), "2026-08-08T03:00:00Z");
  auto loaded = load_app_settings(repo());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, want);

  // A second save replaces the row.
  want.keep_history = false;
  ASSERT_TRUE(save_app_settings(repo(), want));
  EXPECT_EQ(load_app_settings(repo())->keep_history, false);
}

TEST_F(SettingsStore, StoredRecordsWithoutOptionalMembersAndWithForeignOnes) {
  // The text leaves out automatically_learn_dictionary, saved_languages and input_device_id. The
  // missing list is filled from the language, not from the default: "de" becomes "de-DE" and the
  // list becomes {"de-DE"}, where the default would be {"en-US"}.
  put(kAppSettingsKey,
      R"({"shortcut":"Fn","shortcut_mode":"toggle","language":{"kind":"specific","language":"de"},)"
      R"("appearance":"dark","keep_history":true,"retain_audio":false,"keep_idle_bar_visible":false,)"
      R"("launch_at_login":false,"interaction_sounds":true,"legacy_flag":true})");
  auto s = load_app_settings(repo());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->automatically_learn_dictionary);
  EXPECT_EQ(s->saved_languages, std::vector<std::string>{"de-DE"});
  EXPECT_EQ(s->language, LanguageChoice::specific("de-DE"));
  EXPECT_FALSE(s->input_device_id);

  // The foreign member does not survive the next save.
  ASSERT_TRUE(save_app_settings(repo(), *s));
  EXPECT_EQ(row(kAppSettingsKey)->find("legacy_flag"), std::string::npos);
}

TEST_F(SettingsStore, UnreadableTextIsKeptAsideAndTheLoadGoesOnWithTheDefaults) {
  // The last two begin with a readable record, so a parser that stops at its end would accept
  // them. The length 5 counts the zero byte and "junk"; without it the string would end at the
  // zero and nothing would be appended.
  const std::string texts[] = {
      R"({"shortcut":"Fn","shortcut_mode":"Hold"})",
      "{not json",
      std::string(testing::kDefaultSettingsJson) + "garbage",
      std::string(testing::kDefaultSettingsJson) + std::string("\0junk", 5),
  };
  for (const std::string& unreadable : texts) {
    SCOPED_TRACE(unreadable);
    put(kAppSettingsKey, unreadable);
    // The copy kept for the previous text has to go first: a kept copy is not overwritten, so this
    // text would land under a numbered key and the check on the plain key would see the older one.
    ASSERT_TRUE(repo().with_connection([](store::Connection& c) {
      return c.execute_plain("DELETE FROM settings WHERE key = 'app_settings_unreadable'");
    }));
    auto first = load_app_settings(repo());
    ASSERT_TRUE(first) << first.error().debug();
    EXPECT_EQ(*first, AppSettings{});
    EXPECT_EQ(row(kUnreadableAppSettingsKey), unreadable);
    EXPECT_EQ(row(kAppSettingsKey), testing::kDefaultSettingsJson);
    // The second load finds the defaults that the first one stored, so it must leave the kept copy
    // as it is.
    auto next = load_app_settings(repo());
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, AppSettings{});
    EXPECT_EQ(row(kUnreadableAppSettingsKey), unreadable);
  }
}

// The reset of unreadable settings is told once: the notice answers true after a reset, false
// after it was taken, and false where nothing was ever reset; a readable record sets nothing.
TEST_F(SettingsStore, AResetOfUnreadableSettingsIsToldOnce) {
  // A failed call is reported by the expectation before value_or turns it into false, so an error
  // cannot pass for "no notice".
  auto take = [&] {
    auto taken = take_settings_reset_notice(repo());
    EXPECT_TRUE(taken);
    return taken.value_or(false);
  };
  EXPECT_FALSE(take()) << "nothing was reset";
  ASSERT_TRUE(save_app_settings(repo(), AppSettings{}));
  ASSERT_TRUE(load_app_settings(repo()));
  EXPECT_FALSE(take()) << "a readable record was taken for a reset one";

  put(kAppSettingsKey, "{not json");
  ASSERT_TRUE(load_app_settings(repo()));
  EXPECT_TRUE(take());
  EXPECT_FALSE(take()) << "told twice";
  ASSERT_TRUE(load_app_settings(repo()));
  EXPECT_FALSE(take()) << "the defaults, once stored, are no second reset";

  put(kAppSettingsKey, "{again");
  ASSERT_TRUE(load_app_settings(repo()));
  EXPECT_TRUE(take()) << "a later reset is told again";
}

TEST_F(SettingsStore, ALaterDamagedTextNeverOverwritesAnEarlierKeptCopy) {
  const std::string damaged[] = {"{first", "{second", "{third"};
  // Each load puts the defaults back in the row and the next put() damages it again. The copies
  // therefore go to the plain key, then "_2", then "_3", in order of arrival.
  for (const auto& text : damaged) {
    put(kAppSettingsKey, text);
    ASSERT_TRUE(load_app_settings(repo()));
  }
  EXPECT_EQ(row(kUnreadableAppSettingsKey), "{first");
  EXPECT_EQ(row(std::string(kUnreadableAppSettingsKey) + "_2"), "{second");
  EXPECT_EQ(row(std::string(kUnreadableAppSettingsKey) + "_3"), "{third");
}

TEST_F(SettingsStore, UnreadableTextStaysWhenItCannotBeKeptAside) {
  put(kAppSettingsKey, "{broken");
  // The trigger refuses only the insert of the copy. The settings row itself stays writable, so
  // finding "{broken" there afterwards means the load chose not to replace text it could not keep.
  ASSERT_TRUE(repo().with_connection([](store::Connection& c) {
    return c.execute_plain(
        "CREATE TRIGGER refuse_copy BEFORE INSERT ON settings WHEN NEW.key = "
        "'app_settings_unreadable' BEGIN SELECT RAISE(ABORT, 'no'); END");
  }));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto s = load_app_settings(repo());
    ASSERT_TRUE(s) << "the load goes on with the defaults";
    EXPECT_EQ(*s, AppSettings{});
    EXPECT_EQ(row(kAppSettingsKey), "{broken");
    EXPECT_FALSE(row(kUnreadableAppSettingsKey));
  }
}

TEST_F(SettingsStore, DatabaseFailuresAreStoreErrorsAndCommandCodes) {
  put(kAppSettingsKey, testing::kDefaultSettingsJson);
  ASSERT_TRUE(repo().with_connection(
      [](store::Connection& c) { return c.execute_plain("DROP TABLE settings"); }));
  auto s = load_app_settings(repo());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), LocalStoreError::Kind::Sql);
  auto saved = save_app_settings(repo(), AppSettings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), LocalStoreError::Kind::Sql);

  // The table is still missing at this point, yet the answer changes from Sql to LockPoisoned: the
  // lock is checked before a statement runs.
  repo().poison_for_test();
  s = load_app_settings(repo());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), LocalStoreError::Kind::LockPoisoned);
  EXPECT_EQ(get_settings(repo()).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(automatic_learning_enabled(repo()).error(), ErrorCode::database_unavailable);
}

TEST_F(SettingsStore, GetSettingsReportsTheLiveLoginItem) {
  auto item = std::make_shared<platform::SimLoginItem>(LoginItemStatus::enabled);
  corvane::testing::use_facility(&platform::Platform::login_item, item);
  AppSettings stored;
  stored.launch_at_login = false;
  ASSERT_TRUE(save_app_settings(repo(), stored));
  auto s = get_settings(repo());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->launch_at_login);
  EXPECT_EQ(row(kAppSettingsKey), testing::kDefaultSettingsJson);

  stored.launch_at_login = true;
  ASSERT_TRUE(save_app_settings(repo(), stored));
  // Only the enabled status counts as launching at login; waiting for approval reads as off. The
  // stored flag stays true throughout, as the plain load below shows.
  for (auto status : {LoginItemStatus::not_registered, LoginItemStatus::requires_approval,
                      LoginItemStatus::not_found}) {
    item->set_status(status);
    EXPECT_FALSE(get_settings(repo())->launch_at_login);
  }
  EXPECT_TRUE(load_app_settings(repo())->launch_at_login);
}

TEST_F(SettingsStore, AutomaticLearningReadsTheStoredFlag) {
  EXPECT_TRUE(*automatic_learning_enabled(repo()));
  AppSettings s;
  s.automatically_learn_dictionary = false;
  ASSERT_TRUE(save_app_settings(repo(), s));
  EXPECT_FALSE(*automatic_learning_enabled(repo()));
}

}  // namespace
}  // namespace corvane::settings
