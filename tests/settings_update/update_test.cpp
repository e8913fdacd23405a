// Applying a settings change over the simulated shell, hot keys, login item, permissions and a
// speech engine that the test scripts: the order of the steps and what each failure undoes.
#include "settings_update/update.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../lib/lib_world.hpp"
#include "../support/installed_platform.hpp"
#include "../support/temp_dir.hpp"
#include "../transcription/fake_engine.hpp"
#include "lib/command_table.hpp"
#include "platform/sim/sim_color_scheme.hpp"
#include "platform/sim/sim_global_shortcuts.hpp"
#include "platform/sim/sim_login_item.hpp"
#include "platform/sim/sim_opener.hpp"
#include "platform/sim/sim_system_permissions.hpp"
#include "settings/normalize.hpp"
#include "settings/store.hpp"
#include "settings/write_lock.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "store/database.hpp"
#include "store/repository.hpp"
#include "transcription/registry.hpp"

namespace corvane::settings {
namespace {

using platform::LoginItemStatus;
using platform::SimLoginItem;
using platform::SimSystemPermissions;

// Gives the update the services it works on and keeps handles to the simulated ones, so that a
// test can make a step fail and then read what was done. The members are public because the case
// tables reach them through a SettingsUpdate reference, which protected access would not allow
// from the derived test classes.
class SettingsUpdate : public lib::testing::LibWorld {
 public:
  void SetUp() override {
    auto opened = store::open_application_database(dir / "data");
    ASSERT_TRUE(opened) << opened.error();
    repository = std::make_shared<store::Repository>(std::move(*opened));
    services.manage(repository);
    services.manage(write_lock);
    // The conversion has the service managed as the interface type and not as the simulation.
    services.manage(std::shared_ptr<platform::GlobalShortcuts>(shortcuts));
    services.manage(controller);
    services.manage(runtime_state);
    std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
    auto fake = std::make_unique<transcription::testing::FakeEngine>("test/engine");
    // Taken before the move hands the engine over. The registry owns it from then on, and this
    // pointer only lets the tests script failures and read the prepared languages.
    engine = fake.get();
    engines.push_back(std::move(fake));
    registry =
        std::make_shared<transcription::SpeechModelRegistry>(std::move(engines), "test/engine");
    services.manage(registry);
    // The same objects go into the process's facilities and into the application's platform. If
    // the two differed, a test could watch one login item while the update changed another.
    corvane::testing::use_facility(&platform::Platform::login_item, login);
    corvane::testing::use_facility(&platform::Platform::permissions, permissions);
    corvane::testing::use_facility(&platform::Platform::opener, opener);
    app_platform.login_item = login;
    app_platform.permissions = permissions;
    app_platform.opener = opener;
    app_platform.color_scheme = color_scheme;
    // Lets shell.invoke_as reach the real commands, which the last test uses; the others call the
    // update directly.
    shell.set_command_handler(bindings::command_handler(app));
    start();
  }
  // Only the process's facilities need removing; app_platform belongs to the test object and goes
  // with it.
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::login_item, nullptr);
    corvane::testing::use_facility(&platform::Platform::permissions, nullptr);
    corvane::testing::use_facility(&platform::Platform::opener, nullptr);
  }

  // Stores `stored` and registers its shortcut, as a start would have.
  void store(const AppSettings& stored) {
    ASSERT_TRUE(save_app_settings(*repository, stored));
    // "Fn" is no combination to register: the function key is followed by other means, as the
    // switch to it and back shows below.
    if (stored.shortcut != "Fn") {
      ASSERT_TRUE(shortcuts->register_shortcut(stored.shortcut));
    }
    registry->apply_language_settings(stored.language.language, stored.saved_languages);
    // Marks the end of the preparations, so that update_calls() leaves out the registration made
    // just above.
    calls_before = shortcuts->calls().size();
  }
  AppSettings stored() { return *load_app_settings(*repository); }
  // Replaces the login item in the three places that hold it: the member the tests read, the
  // process's facility and the application's platform. Leaving one out would split the update from
  // the checks.
  void use_login_item(SimLoginItem::Behaviour behaviour) {
    login = std::make_shared<SimLoginItem>(LoginItemStatus::not_registered, behaviour);
    corvane::testing::use_facility(&platform::Platform::login_item, login);
    app_platform.login_item = login;
  }
  // The hot-key calls made by the update.
  std::vector<std::string> update_calls() {
    // Drops the first calls_before entries of the log. With a mark of 1, a log of "register A",
    // "register B" gives only "register B". A test that makes several updates moves the mark
    // before each one it checks.
    auto all = shortcuts->calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(calls_before), all.end()};
  }
  expected<AppSettings, ErrorCode> update(const AppSettingsPatch& patch) {
    return update_settings_body(patch, app, *repository);
  }
  // Makes later saves fail while reads go on working, so stored() can still show the old row. Both
  // kinds of write are refused because a save may insert the row or update it. The failure test
  // drops the triggers by these names before each case.
  void fail_saves() {
    ASSERT_TRUE(repository->with_connection([](store::Connection& c) {
      return c.execute_batch(
          "CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'no'); "
          "END; CREATE TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, "
          "'no'); END;");
    }));
  }

  corvane::testing::TempDir dir;
  std::shared_ptr<store::Repository> repository;
  std::shared_ptr<SettingsWriteLock> write_lock = std::make_shared<SettingsWriteLock>();
  std::shared_ptr<platform::sim::SimGlobalShortcuts> shortcuts =
      std::make_shared<platform::sim::SimGlobalShortcuts>(shell);
  std::shared_ptr<shortcut::ShortcutController> controller =
      std::make_shared<shortcut::ShortcutController>();
  std::shared_ptr<shortcut::ShortcutRuntime> runtime_state =
      std::make_shared<shortcut::ShortcutRuntime>();
  std::shared_ptr<transcription::SpeechModelRegistry> registry;
  transcription::testing::FakeEngine* engine = nullptr;
  std::shared_ptr<SimLoginItem> login = std::make_shared<SimLoginItem>();
  // Accessibility starts out missing, so that a change to the function key has to ask for it.
  std::shared_ptr<SimSystemPermissions> permissions =
      std::make_shared<SimSystemPermissions>(SimSystemPermissions::State{.accessibility = false});
  std::shared_ptr<platform::SimOpener> opener = std::make_shared<platform::SimOpener>();
  std::shared_ptr<platform::SimColorScheme> color_scheme =
      std::make_shared<platform::SimColorScheme>();
  // Length of the hot-key log when the part under test begins; see update_calls().
  std::size_t calls_before = 0;
};

AppSettings with_shortcut(std::string shortcut) {
  AppSettings s;
  s.shortcut = std::move(shortcut);
  return s;
}

TEST_F(SettingsUpdate, AChangeOfKeepHistoryOnlySavesAndResetsTheControllersPress) {
  // store() does not touch the controller, so the toggle mode expected below has to come from the
  // stored settings by way of the update, although the patch does not name the mode.
  AppSettings old = with_shortcut("Ctrl+Shift+K");
  old.shortcut_mode = ShortcutMode::toggle;
  store(old);
  (*controller->flags.lock())->pressed = true;
  (*controller->flags.lock())->active = true;
  AppSettingsPatch patch;
  patch.keep_history = false;
  auto result = update(patch);
  ASSERT_TRUE(result) << error_code_name(result.error());
  EXPECT_FALSE(result->keep_history);
  EXPECT_FALSE(stored().keep_history);
  EXPECT_TRUE(update_calls().empty());
  EXPECT_TRUE(engine->prepared.empty()) << "the languages did not change";
  // Copies the flags out under the lock, which is released at the end of the statement. The press
  // is dropped but the active flag set above survives.
  auto flags = **controller->flags.lock();
  EXPECT_TRUE(flags.toggle_mode);
  EXPECT_FALSE(flags.pressed);
  EXPECT_TRUE(flags.active);
  EXPECT_EQ(login->register_calls(), 0);
}

TEST_F(SettingsUpdate, FailuresUndoWhatWasDoneAndKeepTheOldShortcutAndRow) {
  // Each case asks for a combination of its own: the one another application holds stays held.
  struct Case {
    // One way for an update to fail. After the common reset, arrange makes a step fail and patch
    // adds what that step needs; calls is the hot-key log expected from the update alone.
    const char* name;
    const char* shortcut;
    std::function<void(SettingsUpdate&)> arrange;
    std::function<void(AppSettingsPatch&)> patch;
    ErrorCode answer;
    std::vector<std::string> calls;
  };
  // The expected calls show the order of the steps. A refused login item leaves no hot-key call,
  // so that step comes before the registration. The engine and the save come after it, since their
  // failures leave a register followed by an unregister of the same combination. A conflict has
  // nothing to unregister.
  const std::vector<Case> cases = {
      {"a conflict keeps the old shortcut", "Ctrl+Alt+J",
       [](SettingsUpdate& t) { t.shortcuts->hold_elsewhere("Ctrl+Alt+J"); },
       [](AppSettingsPatch& p) { p.launch_at_login = true; }, ErrorCode::shortcut_conflict,
       std::vector<std::string>{"register Ctrl+Alt+J"}},
      {"a save failure unregisters the new shortcut", "Ctrl+Alt+L",
       [](SettingsUpdate& t) { t.fail_saves(); },
       [](AppSettingsPatch& p) {
         // Asked for in each case, so that finding the login item not registered at the end says
         // something: where the step succeeded, it had to be undone.
         p.launch_at_login = true;
         // Gives the windows a new scheme to take, so the check that none was applied shows that
         // they wait for the save.
         p.appearance = Appearance::dark;
       },
       ErrorCode::database_unavailable,
       std::vector<std::string>{"register Ctrl+Alt+L", "unregister Ctrl+Alt+L"}},
      {"launch at login refused",
       "Ctrl+Alt+N",
       [](SettingsUpdate& t) {
         t.use_login_item(SimLoginItem::Behaviour{.register_succeeds = false});
       },
       [](AppSettingsPatch& p) { p.launch_at_login = true; },
       ErrorCode::system_settings_unavailable,
       {}},
      {"an engine that cannot take the languages", "Ctrl+Alt+M",
       [](SettingsUpdate& t) { t.engine->failures["de-DE"] = ErrorCode::model_load; },
       [](AppSettingsPatch& p) {
         p.launch_at_login = true;
         p.language = LanguageChoice::specific("de-DE");
         p.saved_languages = std::vector<std::string>{"en-US", "de-DE"};
       },
       ErrorCode::model_load,
       std::vector<std::string>{"register Ctrl+Alt+M", "unregister Ctrl+Alt+M"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsUpdate& t = *this;
    AppSettings old = with_shortcut("Ctrl+Shift+K");
    // Each case starts from the same stored row and registration.
    (void)repository->with_connection([](store::Connection& conn) {
      // Only the save case creates the triggers, hence IF EXISTS. Left in place, they would refuse
      // the save that store() makes for the next case.
      return conn.execute_batch(
          "DROP TRIGGER IF EXISTS no_update; DROP TRIGGER IF EXISTS no_insert;");
    });
    (void)shortcuts->unregister_shortcut("Ctrl+Shift+K");
    store(old);
    // A fresh login item that accepts registration again. The refusing one from the third case
    // would otherwise stop the fourth before it reached the engine. It has to come before arrange,
    // which may put in its own.
    use_login_item({});
    engine->failures.clear();
    c.arrange(t);
    AppSettingsPatch patch;
    patch.shortcut = c.shortcut;
    c.patch(patch);
    auto result = update(patch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.answer);
    EXPECT_EQ(update_calls(), c.calls);
    // The old combination stays registered while the new one is tried, and the expected calls
    // contain no unregister of it; there is no moment at which it would have to be won back.
    EXPECT_TRUE(shortcuts->is_registered("Ctrl+Shift+K")) << "the old shortcut still works";
    EXPECT_FALSE(shortcuts->is_registered(c.shortcut));
    // The row was normalised when it was saved, so the old settings are normalised too before
    // comparing.
    EXPECT_EQ(stored(), normalize_languages(old)) << "the stored row is unchanged";
    EXPECT_EQ(login->status(), LoginItemStatus::not_registered) << "launch at login set back";
    auto locale = **registry->locale().lock();
    EXPECT_EQ(locale, std::optional<std::string>("en-US")) << "the engines keep their languages";
    EXPECT_TRUE(color_scheme->applied().empty()) << "the windows keep their colour scheme";
  }
}

TEST_F(SettingsUpdate, ANewAppearanceReachesTheWindowsOnceSaved) {
  using platform::ColorSchemeChoice;
  store(with_shortcut("Ctrl+Shift+K"));
  // The value changes at each pass, so the three updates leave three entries in the list of
  // applied schemes. Ending on system lets the patch below name the value already stored and
  // expect the count to stay at three.
  for (auto [appearance, choice] : {std::pair{Appearance::dark, ColorSchemeChoice::dark},
                                    std::pair{Appearance::light, ColorSchemeChoice::light},
                                    std::pair{Appearance::system, ColorSchemeChoice::system}}) {
    AppSettingsPatch patch;
    patch.appearance = appearance;
    auto result = update(patch);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->appearance, appearance);
    ASSERT_FALSE(color_scheme->applied().empty());
    EXPECT_EQ(color_scheme->applied().back(), choice);
  }
  // A patch that keeps the appearance, or leaves it out, changes no window.
  AppSettingsPatch same;
  same.appearance = Appearance::system;
  ASSERT_TRUE(update(same));
  AppSettingsPatch other;
  other.keep_history = false;
  ASSERT_TRUE(update(other));
  EXPECT_EQ(color_scheme->applied().size(), 3u);
}

TEST_F(SettingsUpdate, FromACombinationToTheFunctionKeyAndBack) {
  store(with_shortcut("Ctrl+Shift+K"));
  (*runtime_state->state.lock())->generation = 7;

  AppSettingsPatch to_fn;
  to_fn.shortcut = "Fn";
  auto result = update(to_fn);
  ASSERT_TRUE(result) << error_code_name(result.error());
  // Nothing to register; the old combination goes after the save.
  EXPECT_EQ(update_calls(), std::vector<std::string>({"unregister Ctrl+Shift+K"}));
  EXPECT_TRUE(runtime_state->function_key_enabled);
  EXPECT_FALSE((**controller->flags.lock()).toggle_mode);
  // No tap can start here: the missing permission is asked for.
  EXPECT_EQ(permissions->requests(), std::vector<SimSystemPermissions::Call>{
                                         SimSystemPermissions::Call::prompt_for_accessibility});
  EXPECT_EQ(stored().shortcut, "Fn");

  // Moves the mark past the unregister made by the first update, so that only the calls of the way
  // back are compared.
  calls_before = shortcuts->calls().size();
  AppSettingsPatch back;
  back.shortcut = "Ctrl+Alt+J";
  back.shortcut_mode = ShortcutMode::toggle;
  result = update(back);
  ASSERT_TRUE(result) << error_code_name(result.error());
  // Leaving the function key gives up no combination, so there is a register and no unregister.
  EXPECT_EQ(update_calls(), std::vector<std::string>({"register Ctrl+Alt+J"}));
  EXPECT_TRUE(shortcuts->is_registered("Ctrl+Alt+J"));
  EXPECT_FALSE(runtime_state->function_key_enabled);
  EXPECT_TRUE((**controller->flags.lock()).toggle_mode);
  // The generation was set to 7 at the start, so a zero here can only come from a reset, not from
  // an untouched initial value.
  EXPECT_EQ((**runtime_state->state.lock()).generation, 0u) << "the function-key state is reset";
}

TEST_F(SettingsUpdate, LanguagesReachTheEnginesAndTheReplyReportsTheLoginItemAsItIs) {
  AppSettings old = with_shortcut("Ctrl+Shift+K");
  old.launch_at_login = true;  // stored, but the desktop session has no login item
  store(old);
  AppSettingsPatch patch;
  patch.language = LanguageChoice::specific("de-DE");
  patch.saved_languages = std::vector<std::string>{"en-US", "de-DE"};
  auto result = update(patch);
  ASSERT_TRUE(result) << error_code_name(result.error());
  // The reply takes launch_at_login from the login item and the row keeps the user's choice, so
  // the two differ here: false in the reply, true in the table.
  EXPECT_FALSE(result->launch_at_login);
  EXPECT_TRUE(stored().launch_at_login);
  EXPECT_EQ(**registry->locale().lock(), std::optional<std::string>("de-DE"));
  // The change of keep_history alone leaves this list empty, so the engine is prepared because of
  // the languages.
  EXPECT_FALSE(engine->prepared.empty()) << "the selected engine was prepared";
  EXPECT_TRUE(update_calls().empty());
}

TEST_F(SettingsUpdate, APoisonedLockChangesNothing) {
  store(with_shortcut("Ctrl+Shift+K"));
  AppSettingsPatch patch;
  patch.shortcut = "Ctrl+Alt+J";
  // Only the lock that guards settings changes is poisoned; the database still works. The error
  // code is the one a failed save gives, so the empty call list is what tells them apart: a failed
  // save would show a register and an unregister.
  write_lock->lock.poison();
  auto result = update(patch);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::database_unavailable);
  EXPECT_TRUE(update_calls().empty());
}

// Setup could not register the stored combination (another application held it): choosing it
// again tries to register it again, and no change gives up a registration that never was.
TEST_F(SettingsUpdate, AStoredCombinationThatIsNotRegisteredIsRegisteredWhenChosen) {
  // Saved directly because store() would also register the combination, and this test needs it
  // stored but not registered.
  ASSERT_TRUE(save_app_settings(*repository, with_shortcut("Option+Space")));
  // The row spells the key "Option+Space", while the registration goes by "Alt+Space". The
  // combination has to be held under the second name to cause the conflict.
  shortcuts->hold_elsewhere("Alt+Space");
  AppSettingsPatch same;
  same.shortcut = "Option+Space";
  auto refused = update(same);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrorCode::shortcut_conflict) << "still taken";
  EXPECT_EQ(update_calls(), std::vector<std::string>{"register Alt+Space"});

  AppSettingsPatch other;
  other.shortcut = "Ctrl+Shift+K";
  // The refused attempt is in the log too and must not count for the next update.
  calls_before = shortcuts->calls().size();
  ASSERT_TRUE(update(other));
  EXPECT_EQ(update_calls(), std::vector<std::string>{"register Ctrl+Shift+K"})
      << "the combination that was never registered is not unregistered";

  // Not registered and free now, but the save fails: what was registered for it is given up.
  ASSERT_TRUE(save_app_settings(*repository, with_shortcut("Ctrl+Alt+J")));
  calls_before = shortcuts->calls().size();
  fail_saves();
  AppSettingsPatch again;
  again.shortcut = "Ctrl+Alt+J";
  auto failed = update(again);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::database_unavailable);
  // Naming the combination that is already stored still registers it, because it was not
  // registered. The failed save then takes back just that registration.
  EXPECT_EQ(update_calls(),
            (std::vector<std::string>{"register Ctrl+Alt+J", "unregister Ctrl+Alt+J"}));
}

// The stored combination is held by another application (a window manager's own Alt+Space): a
// patch that leaves the shortcut and its mode alone is saved as it would be with the shortcut
// working, and touches no registration (a change of the mode too: it grabs no other key); one
// that names the shortcut tries the registration again and is refused while it stays taken.
TEST_F(SettingsUpdate, WithTheStoredCombinationTakenOtherSettingsStillSave) {
  AppSettings old = with_shortcut("Option+Space");
  ASSERT_TRUE(save_app_settings(*repository, old));
  shortcuts->hold_elsewhere("Alt+Space");
  // took_effect is asked twice, once about the reply and once about the stored row. The refused
  // case has none, as nothing takes effect there.
  struct Case {
    const char* name;
    std::function<void(AppSettingsPatch&)> patch;
    std::function<bool(const AppSettings&)> took_effect;
  };
  // The row is not reset between these cases, so the changes add up and the order counts: the
  // unchanged mode is tried while the stored one is still hold, before the last case turns it to
  // toggle.
  const std::vector<Case> saved = {
      {"keep_history", [](AppSettingsPatch& p) { p.keep_history = false; },
       [](const AppSettings& s) { return !s.keep_history; }},
      {"the language",
       [](AppSettingsPatch& p) {
         p.language = LanguageChoice::specific("de-DE");
         p.saved_languages = std::vector<std::string>{"en-US", "de-DE"};
       },
       [](const AppSettings& s) { return s.language == LanguageChoice::specific("de-DE"); }},
      {"the appearance", [](AppSettingsPatch& p) { p.appearance = Appearance::dark; },
       [](const AppSettings& s) { return s.appearance == Appearance::dark; }},
      {"the mode as it is", [](AppSettingsPatch& p) { p.shortcut_mode = ShortcutMode::hold; },
       [](const AppSettings& s) { return s.shortcut_mode == ShortcutMode::hold; }},
      {"another mode", [](AppSettingsPatch& p) { p.shortcut_mode = ShortcutMode::toggle; },
       [](const AppSettings& s) { return s.shortcut_mode == ShortcutMode::toggle; }},
  };
  for (const Case& c : saved) {
    SCOPED_TRACE(c.name);
    // Set anew for each case because store(), which otherwise sets the mark, is not used here.
    calls_before = shortcuts->calls().size();
    AppSettingsPatch patch;
    c.patch(patch);
    auto result = update(patch);
    ASSERT_TRUE(result) << error_code_name(result.error());
    EXPECT_TRUE(c.took_effect(*result)) << "the reply";
    EXPECT_TRUE(c.took_effect(stored())) << "the stored row";
    EXPECT_EQ(stored().shortcut, "Option+Space") << "the stored shortcut stays the user's";
    EXPECT_TRUE(update_calls().empty());
  }
  EXPECT_TRUE((**controller->flags.lock()).toggle_mode) << "the controller follows the new mode";

  // Taken after the cases above, so it holds their changes, keep_history false among them.
  const AppSettings before = stored();
  const std::vector<Case> refused = {
      {"the taken shortcut named again", [](AppSettingsPatch& p) { p.shortcut = "Option+Space"; },
       nullptr},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    calls_before = shortcuts->calls().size();
    AppSettingsPatch patch;
    // The stored value is false since the first saved case, so a patch saved in part, without its
    // shortcut, would show up in the comparison with the earlier settings.
    patch.keep_history = true;
    c.patch(patch);
    auto result = update(patch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ErrorCode::shortcut_conflict);
    EXPECT_EQ(update_calls(), std::vector<std::string>{"register Alt+Space"});
    EXPECT_EQ(stored(), before) << "nothing of the patch was saved";
  }
}

TEST_F(SettingsUpdate, TheCommandsAnswerTheNewSettings) {
  store(with_shortcut("Ctrl+Shift+K"));
  // The stored combination is also registered here, so choosing it again makes no hot-key call.
  // With a stored combination that is not registered, the same choice would try to register it.
  auto same =
      shell.invoke_as("hub", "update_global_shortcut", R"({"shortcut":"Ctrl+Shift+K"})")->wait();
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->ok) << same->json;
  EXPECT_NE(same->json.find(R"("shortcut":"Ctrl+Shift+K")"), std::string::npos) << same->json;
  EXPECT_TRUE(update_calls().empty()) << "the current shortcut is neither registered again nor "
                                         "unregistered";

  // Unlike the shortcut command, this one takes the changed members inside a "patch" object.
  auto changed =
      shell.invoke_as("hub", "update_settings", R"({"patch":{"keep_idle_bar_visible":true}})")
          ->wait();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->ok) << changed->json;
  EXPECT_NE(changed->json.find(R"("keep_idle_bar_visible":true)"), std::string::npos);
  EXPECT_TRUE(stored().keep_idle_bar_visible);

  // Text that is no key combination gets the same answer as one that is taken. The failed reply is
  // the name of the code as a JSON string, so its quotes are part of the comparison.
  auto conflict =
      shell.invoke_as("hub", "update_global_shortcut", R"({"shortcut":"Not+A+Key"})")->wait();
  ASSERT_TRUE(conflict);
  EXPECT_FALSE(conflict->ok);
  EXPECT_EQ(conflict->json, R"("shortcut_conflict")");
}

}  // namespace
}  // namespace corvane::settings
