// The setup sequence over the simulated shell: a whole start with its database, services, hub,
// menus, tray and background preparation; the fatal cases; the temporary recordings' folder.
#include "lib/setup.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../support/eventually.hpp"
#include "../support/installed_platform.hpp"
#include "../support/model_manifest/manifest_text.hpp"
#include "../support/temp_dir.hpp"
#include "app_context/service_lookups.hpp"
#include "audio/devices.hpp"
#include "audio/recorder.hpp"
#include "bar/bar_panel.hpp"
#include "bar/bar_view.hpp"
#include "dictation/control_thread.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/practice_registry.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "lib/command_table.hpp"
#include "lib/run_events.hpp"
#include "lib/shell_insertion_host.hpp"
#include "model_store/builtin_manifest.hpp"
#include "model_store/manifest.hpp"
#include "model_store/model_store.hpp"
#include "native_bar/bar_state.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/coordinator.hpp"
#include "notetaker/store.hpp"
#include "platform/shell_window_events.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "platform/sim/sim_bar_window.hpp"
#include "platform/sim/sim_color_scheme.hpp"
#include "platform/sim/sim_function_key_tap.hpp"
#include "platform/sim/sim_main_thread.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_system_permissions.hpp"
#include "platform/speech_recognizer.hpp"
#include "running_app.hpp"
#include "settings/store.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/tap.hpp"
#include "store/database.hpp"
#include "store/repository.hpp"
#include "transcription/registry.hpp"
#include "ultra_speech/worker_speech_recognizer.hpp"
#include "windows/close_states.hpp"

namespace corvane::lib::testing {
namespace {

using namespace std::chrono_literals;
using corvane::testing::eventually;

// A download server that is never reachable; counts the requests. While held, a request waits
// (until released or cancelled) before it fails.
struct UnreachableFetcher final : model_store::ModelFetcher {
  // Atomic because the count rises on the thread that runs the preparation while the test thread
  // reads it. It is never reset, so a test that starts twice with the same fetcher sees the sum of
  // both starts.
  std::atomic<int> requests{0};
  std::atomic<bool> held{false};
  expected<model_store::FetchedResponse, ErrorCode> fetch(
      const std::string&, std::uint64_t, const std::atomic<bool>& cancel) override {
    // The count goes up before the wait, so a test that holds the fetcher can tell that a request
    // has begun. Counted after the loop, a held request would stay invisible until it was
    // released, and waiting for `requests > 0` while holding it would time out.
    ++requests;
    while (held && !cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Released, cancelled or never held, a request ends in the same error and delivers no bytes.
    // The engine therefore cannot become ready in these tests, and the model status settles on
    // `repair_needed`.
    return unexpected(ErrorCode::model_download);
  }
};

// The folder must exist already: a stream that cannot open its file writes nothing and reports
// nothing here. The stream is a temporary, so the file is flushed and closed when the statement
// ends. The default content is four bytes, enough where a test looks at whether a file exists and
// not at its sound.
void write_file(const std::filesystem::path& path, const std::string& bytes = "RIFF") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs one SQL text on the database file; answers whether it succeeded.
bool run_sql(const std::filesystem::path& database, const char* sql) {
  // `sqlite3_open` creates a missing file, which lets the tests plant a database in an empty
  // folder. The folder itself must be there.
  sqlite3* db = nullptr;
  // `sqlite3_exec` runs several statements separated by semicolons and stops at the first that
  // fails. Without a callback the rows are dropped, so a SELECT answers whether its table and
  // columns can be read, not what they hold.
  bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  // Closed after a failed open too, since SQLite normally hands out a handle even then; closing a
  // null handle does nothing.
  sqlite3_close(db);
  return ok;
}

// Answers -1 when the file cannot be opened or read, a value that no expectation here asks for.
// The database is opened read-only, so asking about a missing file does not create it and a check
// cannot change what it checks.
int user_version(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  int version = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    version = sqlite3_column_int(statement, 0);
  }
  // The statement goes before the connection: `sqlite3_close` refuses to close while a statement
  // is still open, and the handle would leak. Finalizing a null statement, as after a failed open,
  // is harmless.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return version;
}

// The built-in manifest as a packager's build has it: the same files with real digests, so that
// the start-up preparation downloads (through the test's fetcher) instead of knowing at once
// that the build has no model source.
std::string sourced_manifest_text() {
  auto manifest = model_store::parse_manifest(model_store::builtin_manifest_text());
  if (!manifest) return {};
  // A SHA-256 digest is 64 hexadecimal digits long, so this text has the right shape. No download
  // is compared with it, because the fetcher fails before it delivers a byte.
  for (auto& file : manifest->files) file.sha256 = std::string(64, 'a');
  return model_store::testing::manifest_text_of(manifest->files);
}

// Fixture that owns the folder, the fetcher and at most one running application. A test plants
// files or settings first, calls `start` or `start_expecting_failure`, and then looks at the
// application through `shell()` and `services()`. Calling `start` again replaces the run but keeps
// the folder, which is how the tests see what one start leaves for the next.
class Setup : public ::testing::Test {
 protected:
  // Starts a run with the setup hook over `dir`; answers the run's status when the setup failed,
  // nothing while the application runs.
  std::optional<int> start(const std::filesystem::path& dir,
                           const std::function<void(RunningApp&)>& before = {}) {
    // The old run must end before the new one is built. The assignment below alone would construct
    // the new application first and destroy the old one afterwards, so two of them would exist at
    // once, possibly over the same database.
    running_.reset();
    running_ = std::make_unique<RunningApp>(dir, root / "resources");
    running_->manifest_text = manifest_text;
    // Runs after the defaults are set and before the setup begins, so a test can still replace
    // parts of the platform, hold a shortcut or supply a bar panel. Changes made after `start`
    // would come too late for whatever the setup has already read.
    if (before) before(*running_);
    running_->start(fetcher);
    // The setup runs before anything posted; a loop that ended with it was ended by it.
    if (!shell().settle()) return shell().wait_for_run();
    return std::nullopt;
  }

  // The setup's failure as the shell reports it on standard error, with the run's status.
  std::pair<std::optional<int>, std::string> start_expecting_failure(
      const std::filesystem::path& dir, const std::function<void(RunningApp&)>& before = {}) {
    ::testing::internal::CaptureStderr();
    // The capture surrounds the whole start, so messages of the setup itself are in the text.
    // GoogleTest allows one capture of standard error at a time: a caller must not have its own
    // open. An empty status in the answer means that the setup did not fail after all.
    auto status = start(dir, before);
    std::string written = ::testing::internal::GetCapturedStderr();
    return {status, written};
  }

  // Both accessors dereference `running_`, so they may be used only after a `start` and not after
  // `running_.reset()`. They still work after a failed setup, because the `RunningApp` object
  // stays until it is replaced or the test ends.
  platform::sim::SimShell& shell() { return running_->shell; }
  app_context::ManagedServices& services() { return running_->services; }

  // The order of these members matters. `data_dir` is computed from `root`, and `running_`,
  // declared last, is destroyed first, so the application ends while its folder and its fetcher
  // still exist.
  corvane::testing::TempDir root;
  // Only a path: the fixture does not create the folder. A plain start has to make it, and a test
  // that plants something in it makes it first.
  const std::filesystem::path data_dir = root / "data";
  // Shared with the run, so the test can flip `held` and read `requests` while the application
  // uses the fetcher.
  std::shared_ptr<UnreachableFetcher> fetcher = std::make_shared<UnreachableFetcher>();
  std::string manifest_text = sourced_manifest_text();
  std::unique_ptr<RunningApp> running_;
};

TEST_F(Setup, AStartBuildsTheDatabaseServicesHubMenusAndTrayAndPreparesTheEngineInTheBackground) {
  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";

  ASSERT_FALSE(shell().policy_requests().empty());
  // `front()` is the oldest request: the application begins as an accessory. The check of
  // `activation_policy()` further down reads the policy in force once the hub is shown, which is
  // regular.
  EXPECT_EQ(shell().policy_requests().front(), platform::ActivationPolicy::accessory);
  // The schema version that a fresh database is left with. The tests of a newer database plant 11,
  // the next number, so a migration that raises this value must raise theirs too; otherwise they
  // would plant a version that the application accepts.
  EXPECT_EQ(user_version(data_dir / "zarqo-velloth.sqlite3"), 10);
  // The mask keeps the nine read, write and execute bits and drops the others. A folder with mode
  // 2700, its set-group bit inherited from the parent, still passes, while 0750 fails because the
  // group may enter it.
  EXPECT_EQ(std::filesystem::status(data_dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  EXPECT_TRUE(services().try_get<events::EventRegistry>());
  EXPECT_TRUE(app_context::lookup_repository(services()));
  EXPECT_TRUE(app_context::lookup_recorder(services()));
  EXPECT_TRUE(app_context::lookup_microphone_check(services()));
  EXPECT_TRUE(app_context::lookup_model_store(services()));
  EXPECT_TRUE(services().try_get<transcription::SpeechModelRegistry>());
  EXPECT_TRUE(app_context::lookup_dictation_coordinator(services()));
  EXPECT_TRUE(app_context::lookup_practice_registry(services()));
  EXPECT_TRUE(services().try_get<dictation::ControlThread>());
  EXPECT_TRUE(app_context::lookup_editor_replies(services()));
  // Compares the path alone. The start does not create this folder, as the test of the leftover
  // recordings shows.
  EXPECT_EQ(app_context::lookup_recorder(services())->temporary_dir(),
            data_dir / "temporary-audio");
  // The note-taker shares the dictation's microphone claim and starts at rest.
  auto notetaker = app_context::lookup_notetaker_coordinator(services());
  ASSERT_TRUE(notetaker);
  EXPECT_EQ(notetaker->microphone_in_use,
            app_context::lookup_recorder(services())->microphone_in_use());
  EXPECT_EQ(notetaker->audio_dir, data_dir / "notetaker-audio");
  EXPECT_EQ(notetaker::snapshot(*notetaker).phase, notetaker::NotetakerPhase::idle);
  EXPECT_TRUE(app_context::lookup_notetaker_quit_stop(services()));

  auto meetings_recognizer = platform::installed_platform().speech_recognizer;
  ASSERT_TRUE(meetings_recognizer);
  // The cast gives null for a recogniser of another type and also when none is bound, so this one
  // check covers both.
  EXPECT_TRUE(
      std::dynamic_pointer_cast<ultra_speech::WorkerSpeechRecognizer>(meetings_recognizer->bound()))
      << "the meetings' recogniser runs our own worker";

  auto hub = shell().window("hub");
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->options.page, "index.html?surface=hub");
  EXPECT_TRUE(hub->visible);
  EXPECT_EQ(shell().activation_policy(), platform::ActivationPolicy::regular);
  ASSERT_TRUE(shell().app_menu());
  EXPECT_TRUE(shell().click_menu("check-for-updates"));
  ASSERT_EQ(shell().trays().size(), 1u);
  EXPECT_EQ(shell().trays()[0].id, "corvane");

  // The start-up preparation ran on the blocking pool: the download was tried and failed, and
  // the model status says so.
  auto speech_models = services().try_get<transcription::SpeechModelRegistry>();
  EXPECT_TRUE(eventually(
      [&] { return speech_models->model_status() == transcription::ModelStatus::repair_needed; }));
  // `repair_needed` alone would not prove that a download was tried, since a build without a model
  // source could fail without one. The count shows that the fetcher was asked. It is a lower bound
  // because the number of files or attempts is not what this test fixes.
  EXPECT_GE(fetcher->requests, 1);

  // The pages reach the assembled services through their commands.
  auto snapshot = shell().invoke_as("hub", "get_snapshot")->wait();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->ok) << snapshot->json;
  // The failed preparation has not touched the dictation, which is still idle. It goes into error
  // when a start is attempted, as the shortcut test shows.
  EXPECT_NE(snapshot->json.find(R"("status":"idle")"), std::string::npos) << snapshot->json;
  auto history =
      shell().invoke_as("hub", "search_history", R"({"query":"","limit":10,"offset":0})")->wait();
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->ok) << history->json;
  auto start_dictation =
      shell().invoke_as("hub", "start_dictation", R"({"deviceId":null})")->wait();
  ASSERT_TRUE(start_dictation);
  // The command is answered, and the answer is a refusal: the assertion before it makes sure that
  // a reply came at all.
  EXPECT_FALSE(start_dictation->ok) << "the engine is not ready: " << start_dictation->json;

  // The four windows exist and only the hub is shown; the window states are managed.
  for (const char* label : {"scratchpad", "notetaker", "bar"}) {
    ASSERT_TRUE(shell().window(label)) << label;
    EXPECT_FALSE(shell().window(label)->visible) << label;
  }
  EXPECT_TRUE(app_context::lookup_scratchpad_window(services()));
  EXPECT_TRUE(app_context::lookup_notetaker_window(services()));

  // Closing the hub ends its practice session and hides it; the run goes on.
  auto opened = shell().invoke_as("hub", "open_practice_session", R"({"sessionId":"s-1"})")->wait();
  ASSERT_TRUE(opened && opened->ok);
  auto practice = app_context::lookup_practice_registry(services());
  // The first star opens the lock's guard, the second expression asks the optional inside. The
  // guard is a temporary that ends with the statement, so the lock is free again when the close
  // request has to clear the session. A named guard kept across the close could block it.
  EXPECT_TRUE((*practice->session.lock())->has_value());
  shell().request_close("hub");
  // The close request is handled by the shell's loop, so the loop has to settle before the hub's
  // state is read. A true answer also says that the loop still runs: closing the hub did not end
  // the application.
  ASSERT_TRUE(shell().settle());
  EXPECT_FALSE(shell().ending());
  EXPECT_FALSE(shell().window("hub")->visible);
  EXPECT_FALSE((*practice->session.lock())->has_value());
}

TEST_F(Setup, TheShortcutIsRegisteredWithAltAndItsPressesAndTheTrayReachTheDictation) {
  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";
  platform::sim::SimGlobalShortcuts& hot_keys = running_->hot_keys;
  // The whole list of calls is compared, so a second registration would fail the test. The
  // settings spell the default shortcut "Option+Space" while the platform is given "Alt+Space";
  // the simulated hot keys take either spelling for the same key, as the press and the release
  // below show.
  EXPECT_EQ(hot_keys.calls(), std::vector<std::string>{"register Alt+Space"});
  auto controller = app_context::lookup_shortcut_controller(services());
  ASSERT_TRUE(controller);
  ASSERT_TRUE(app_context::lookup_shortcut_runtime(services()));
  EXPECT_FALSE(app_context::lookup_shortcut_runtime(services())->function_key_enabled);
  auto status = shell().invoke_as("hub", "get_function_key_tap_status")->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->json, R"({"installed":true,"taken_shortcut":null})")
      << "the simulated tap runs";

  // The engine cannot be made ready, so the start the press asks for fails, and the shortcut is
  // freed.
  auto speech_models = services().try_get<transcription::SpeechModelRegistry>();
  // Waiting here makes the outcome of the press certain. While the preparation is still running
  // the status is `loading`, and the press would meet an engine in another state than the one this
  // test is about.
  ASSERT_TRUE(eventually(
      [&] { return speech_models->model_status() == transcription::ModelStatus::repair_needed; }));
  ASSERT_TRUE(hot_keys.press("Option+Space"));
  // Reads the shell's whole record of hub events anew at each call and keeps the payloads of one
  // name in their order. Comparing the result with a full list therefore also proves that no extra
  // event was sent.
  auto hub_events = [&](std::string_view name) {
    std::vector<std::string> payloads;
    for (const auto& e : shell().events("hub")) {
      if (e.event == name) payloads.push_back(e.payload_json);
    }
    return payloads;
  };
  EXPECT_TRUE(eventually([&] { return !hub_events("shortcut://function-recording-mode").empty(); }))
      << "the failed start did not release the shortcut's state";
  EXPECT_EQ(hub_events("shortcut://action"), std::vector<std::string>{"\"start\""});
  EXPECT_TRUE(eventually([&] { return !(*controller->flags.lock())->active; }))
      << "the failed start left the shortcut active";

  ASSERT_TRUE(hot_keys.release("Alt+Space"));
  ASSERT_TRUE(shell().settle());
  // The release still sends its "stop" after the start has failed, exactly once and after the
  // "start".
  EXPECT_EQ(hub_events("shortcut://action"), (std::vector<std::string>{"\"start\"", "\"stop\""}));

  // The failed start leaves the dictation in error (from the control thread, which a loaded
  // machine can hold past the shortcut's own events), so the tray's toggle opens the hub for it.
  auto coordinator = app_context::lookup_dictation_coordinator(services());
  EXPECT_TRUE(eventually([&] {
    return dictation::status_of(dictation::snapshot(*coordinator).phase) ==
           dictation::PhaseStatus::error;
  })) << "the failed start left no error";
  ASSERT_TRUE(shell().click_menu("toggle"));
  EXPECT_TRUE(eventually([&] {
    return shell().policy_requests().back() == platform::ActivationPolicy::regular;
  })) << "the tray's toggle did not show the hub";
}

// A press that a standing error refuses records nothing, and shows why where the user is: the bar
// stays open on the dictation control with the error's tooltip, and the hub with the error's
// notice comes to the front.
TEST_F(Setup, APressThatAStandingErrorRefusesShowsTheErrorOnTheBarAndBringsTheHubForward) {
  // The panel made below works on these three objects by reference, so they live in the test body
  // and must outlast the run that uses the panel.
  VirtualClock bar_clock;
  platform::sim::SimMainThread bar_main{bar_clock};
  platform::sim::SimBarWindow bar_window{{600, 44, 40, 10}, {0, 0, 1280, 800}, 30};
  // The run ends before the bar's window and clock go.
  struct EndRun {
    // `running_` belongs to the fixture and would outlive the locals of this test. This guard is
    // declared after them and so is destroyed before them, which ends the run first. It also works
    // when a failed ASSERT leaves the test early.
    std::unique_ptr<RunningApp>& running;
    ~EndRun() { running.reset(); }
  } end_run{running_};
  ASSERT_EQ(start(data_dir,
                  [&](RunningApp& app) {
                    // Has to be in place before the setup, which is when the bar is installed.
                    // Capturing by reference is sound because the guard above ends the run before
                    // the captured objects go.
                    app.make_bar_panel = [&](const platform::Platform&) {
                      return std::make_shared<ZQVellothBarPanel>(
                          ZQVellothBarPanel{bar_window, bar_main, bar_clock});
                    };
                  }),
            std::nullopt)
      << "the setup failed";
  auto bar = services().try_get<native_bar::BarState>();
  ASSERT_TRUE(bar) << "the bar was not installed";
  // A reference into the bar's controller, valid while the run lasts. The expectations on it below
  // are made inside `on_main`, on the thread where the bar works.
  bar::BarView& view = *bar::controller_view(bar->controller);
  // The engine cannot be made ready: the first press fails and leaves the error standing.
  auto speech_models = services().try_get<transcription::SpeechModelRegistry>();
  ASSERT_TRUE(eventually(
      [&] { return speech_models->model_status() == transcription::ModelStatus::repair_needed; }));
  platform::sim::SimGlobalShortcuts& hot_keys = running_->hot_keys;
  auto coordinator = app_context::lookup_dictation_coordinator(services());
  ASSERT_TRUE(hot_keys.press("Alt+Space"));
  ASSERT_TRUE(eventually([&] {
    return dictation::status_of(dictation::snapshot(*coordinator).phase) ==
           dictation::PhaseStatus::error;
  })) << "the first press did not end in an error";
  ASSERT_TRUE(hot_keys.release("Alt+Space"));
  // A copy of the whole state after the first failure. Comparing it with the state after the
  // second press catches a change in any part of it, not just in the phase.
  const auto failed = dictation::snapshot(*coordinator);

  // The user works in another program: the hub is hidden.
  ASSERT_TRUE(shell().on_main([&] { ASSERT_TRUE(shell().hide_window("hub")); }));
  ASSERT_TRUE(hot_keys.press("Alt+Space"));
  // The hub was hidden just before the press, so its being visible and focused can come only from
  // this press. The window is looked up again at each attempt, and a missing one counts as not yet
  // shown.
  EXPECT_TRUE(eventually([&] {
    auto hub = shell().window("hub");
    return hub && hub->visible && hub->focused;
  })) << "the refused press did not bring the hub forward";
  ASSERT_TRUE(hot_keys.release("Alt+Space"));
  ASSERT_TRUE(shell().settle());
  EXPECT_EQ(dictation::snapshot(*coordinator), failed) << "the refused press changed the dictation";
  // An EXPECT inside the lambda reports to the test as usual; the outer ASSERT checks that the
  // lambda really ran, without which none of the expectations would have been looked at.
  ASSERT_TRUE(shell().on_main([&] {
    EXPECT_EQ(view.phase(), 3);
    EXPECT_TRUE(view.expanded()) << "the bar does not show the error";
    EXPECT_FALSE(view.tooltip().hidden);
    EXPECT_EQ(view.tooltip().text, "Review dictation error");
  }));
}

// A window manager that binds Alt+Space holds the default shortcut: the application starts all
// the same, the pages learn which shortcut is taken, and another one works at once.
TEST_F(Setup, AShortcutThatAnotherApplicationHoldsIsShownAsTakenAndAnotherWorksAtOnce) {
  ::testing::internal::CaptureStderr();
  // The shortcut is held before the setup runs, so the application's very first registration meets
  // the conflict.
  auto status = start(data_dir, [](RunningApp& app) { app.hot_keys.hold_elsewhere("Alt+Space"); });
  // Taken before any assertion: an ASSERT that left the test earlier would leave the capture open,
  // and the text is wanted in the failure message.
  std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, std::nullopt) << "the start failed: " << written;
  EXPECT_NE(written.find("the shortcut Alt+Space is already taken by another application"),
            std::string::npos)
      << written;
  auto hub = shell().window("hub");
  ASSERT_TRUE(hub);
  EXPECT_TRUE(hub->visible);
  // Answers the raw JSON, or a plain text that equals no expected value, so a missing reply fails
  // the comparison with a readable message and is not dereferenced.
  auto read_status = [&] {
    auto answer = shell().invoke_as("hub", "get_function_key_tap_status")->wait();
    return answer ? answer->json : "no answer";
  };
  // The pages get the spelling of the settings, "Option+Space", while the message on standard
  // error names the platform's "Alt+Space".
  EXPECT_EQ(read_status(), R"({"installed":true,"taken_shortcut":"Option+Space"})");

  // The tray's toggle still reaches the dictation (whose start fails: no model can be made ready).
  auto speech_models = services().try_get<transcription::SpeechModelRegistry>();
  ASSERT_TRUE(eventually(
      [&] { return speech_models->model_status() == transcription::ModelStatus::repair_needed; }));
  auto coordinator = app_context::lookup_dictation_coordinator(services());
  ASSERT_TRUE(shell().click_menu("toggle"));
  // Any phase but idle will do: the start may still be under way or may already have failed when
  // the poll looks.
  EXPECT_TRUE(eventually([&] {
    return dictation::status_of(dictation::snapshot(*coordinator).phase) !=
           dictation::PhaseStatus::idle;
  })) << "the tray's toggle did not reach the dictation";

  // The shortcut is put into the JSON without escaping, which holds for key names that contain no
  // quotes or backslashes. A refusal comes back as a JSON string, hence the quotes inside the
  // expected `"shortcut_conflict"`; a success comes back as an object that contains the new
  // shortcut.
  auto change = [&](std::string_view shortcut) {
    auto answer = shell()
                      .invoke_as("hub", "update_global_shortcut",
                                 R"({"shortcut":")" + std::string(shortcut) + R"("})")
                      ->wait();
    return answer ? answer->json : "no answer";
  };
  EXPECT_EQ(change("Option+Space"), R"("shortcut_conflict")") << "it is still taken";
  EXPECT_NE(change("Ctrl+Shift+K").find(R"("shortcut":"Ctrl+Shift+K")"), std::string::npos);
  // The successful change clears the taken shortcut. The refused change at the end of the test
  // does not set it again, because Ctrl+Shift+K is still registered and in use.
  EXPECT_EQ(read_status(), R"({"installed":true,"taken_shortcut":null})");
  ASSERT_TRUE(running_->hot_keys.press("Ctrl+Shift+K")) << "the new shortcut is not registered";
  EXPECT_TRUE(eventually([&] {
    for (const auto& e : shell().events("hub")) {
      if (e.event == "shortcut://action" && e.payload_json == R"("start")") return true;
    }
    return false;
  })) << "the new shortcut's press did not start a dictation";
  ASSERT_TRUE(running_->hot_keys.release("Ctrl+Shift+K"));
  EXPECT_EQ(change("Alt+Space"), R"("shortcut_conflict")");
  EXPECT_EQ(read_status(), R"({"installed":true,"taken_shortcut":null})")
      << "the refused change left the working shortcut";
}

// The hot keys, the function-key tap and the audio input come with the platform; one that lacks
// any is a fault of its making, which stops the start before anything is made (no simulated
// stand-in).
TEST_F(Setup, APlatformWithoutAKeyFacilityStopsTheStartBeforeAnythingIsMade) {
  struct Case {
    bool hot_keys;
    bool function_key_tap;
    bool audio_input;
    const char* message;
  };
  // The third row lacks two facilities and expects the message about the hot keys, which fixes the
  // order of the checks: hot keys before the function-key tap.
  const Case cases[] = {
      {false, true, true, "Failed to setup app: the platform has no hot keys"},
      {true, false, true, "Failed to setup app: the platform has no function-key tap"},
      {false, false, true, "Failed to setup app: the platform has no hot keys"},
      {true, true, false, "Failed to setup app: the platform has no audio input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh folder for each case, with a data directory that does not exist yet. Its absence
    // afterwards then proves that the start made nothing.
    corvane::testing::TempDir case_root;
    const auto dir = case_root.path() / "data";
    auto [status, written] = start_expecting_failure(dir, [&](RunningApp& app) {
      if (!c.hot_keys) app.app_platform.global_shortcuts = nullptr;
      if (!c.function_key_tap) app.app_platform.function_key_tap = nullptr;
      if (!c.audio_input) app.app_platform.audio_input = nullptr;
    });
    // The status is an optional, so a start that wrongly succeeded, and so has no status, fails
    // here as well.
    EXPECT_EQ(status, 1);
    EXPECT_NE(written.find(c.message), std::string::npos) << written;
    EXPECT_FALSE(std::filesystem::exists(dir)) << "the start made the data directory";
    // Asks the simulated hot keys directly. They belong to the `RunningApp` and can still be read
    // when the platform's pointer to them was set to null.
    EXPECT_TRUE(running_->hot_keys.calls().empty()) << "the start registered a shortcut";
  }
}

TEST_F(Setup, TheFirstCommandsAreAnsweredWhileTheEngineIsStillBeingPrepared) {
  // Set before the start; otherwise the first request could fail before the test had a chance to
  // see the loading state.
  fetcher->held = true;
  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";
  auto speech_models = services().try_get<transcription::SpeechModelRegistry>();
  // Once a request is counted it cannot end while `held` is true, so the checks below look at a
  // steady `loading` and not at a passing moment.
  ASSERT_TRUE(eventually([&] { return fetcher->requests > 0; }));
  EXPECT_EQ(speech_models->model_status(), transcription::ModelStatus::loading);
  auto snapshot = shell().invoke_as("hub", "get_snapshot")->wait();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->ok) << snapshot->json;

  // Lets the waiting request fail, and the wait after it sees the background preparation through
  // to its end within the test.
  fetcher->held = false;
  EXPECT_TRUE(eventually(
      [&] { return speech_models->model_status() == transcription::ModelStatus::repair_needed; }));
}

// A stored "Fn" (an older setting, a database copied from elsewhere) on a system whose keyboard
// never delivers the key: no permission is asked for (which would switch the desktop's
// accessibility on), and the pages learn that the shortcut is not available, as for a taken one.
// Where the key can come (a system with taps, the permission missing), it is asked for.
TEST_F(Setup, AStoredFunctionKeyWhereTheKeyNeverComesIsShownAsUnavailable) {
  using platform::SimSystemPermissions;
  using platform::sim::SimFunctionKeyTap;
  struct Case {
    const char* name;
    SimFunctionKeyTap::System system;
    const char* status;
    bool asked;
  };
  // The tap is not installed in either case. Without taps the stored key is reported as taken and
  // nothing is asked for; with taps it is not reported as taken, and the missing permission is
  // requested.
  const Case cases[] = {
      {"without taps", SimFunctionKeyTap::System::without_taps,
       R"({"installed":false,"taken_shortcut":"Fn"})", false},
      {"with taps", SimFunctionKeyTap::System::with_taps,
       R"({"installed":false,"taken_shortcut":null})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = data_dir / c.name;
    {
      // The repository lives in this inner block, so it is gone before the application opens the
      // same database. Opening it also creates the folder and the tables that the settings need.
      auto repository = store::open_application_database(dir);
      ASSERT_TRUE(repository) << repository.error();
      settings::AppSettings saved;
      saved.shortcut = "Fn";
      ASSERT_TRUE(settings::save_app_settings(*repository, saved));
    }
    // Both permissions are missing in both cases, so the kind of system is what makes the
    // difference. The test keeps its own pointer in order to read the requests after the start.
    auto permissions = std::make_shared<SimSystemPermissions>(
        SimSystemPermissions::State{.accessibility = false, .input_monitoring = false});
    ASSERT_EQ(start(dir,
                    [&](RunningApp& app) {
                      app.app_platform.permissions = permissions;
                      app.app_platform.function_key_tap =
                          std::make_shared<SimFunctionKeyTap>(false, c.system);
                    }),
              std::nullopt)
        << "the setup failed";
    auto status = shell().invoke_as("hub", "get_function_key_tap_status")->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->json, c.status);
    // `requests()` lists what was asked for; the comparison turns it into yes or no, so neither
    // the number nor the order of the requests matters.
    EXPECT_EQ(!permissions->requests().empty(), c.asked)
        << "the permissions asked for at start: " << permissions->requests().size();
  }
}

TEST_F(Setup, TheSavedLanguagesReachTheSpeechModels) {
  {
    auto repository = store::open_application_database(data_dir);
    ASSERT_TRUE(repository) << repository.error();
    settings::AppSettings saved;
    saved.language = settings::LanguageChoice::specific("de-DE");
    saved.saved_languages = {"en-US", "de-DE"};
    ASSERT_TRUE(settings::save_app_settings(*repository, saved));
  }
  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";
  auto speech_models = services().try_get<transcription::SpeechModelRegistry>();
  EXPECT_EQ(**speech_models->locale().lock(), transcription::Locale("de-DE"));
  // The saved list arrives in its stored order, with "en-US" first although "de-DE" is the chosen
  // language.
  EXPECT_EQ(**speech_models->saved_locales().lock(), (std::vector<std::string>{"en-US", "de-DE"}));
}

TEST_F(Setup, TheStoredAppearanceReachesTheWindowsAtStart) {
  {
    auto repository = store::open_application_database(data_dir);
    ASSERT_TRUE(repository) << repository.error();
    settings::AppSettings saved;
    saved.appearance = settings::Appearance::dark;
    ASSERT_TRUE(settings::save_app_settings(*repository, saved));
  }
  auto scheme = std::make_shared<platform::SimColorScheme>();
  ASSERT_EQ(start(data_dir, [&](RunningApp& app) { app.app_platform.color_scheme = scheme; }),
            std::nullopt)
      << "the setup failed";
  // The list has exactly one entry, so applying a default first and the stored choice afterwards
  // would fail, as would applying the choice twice.
  EXPECT_EQ(scheme->applied(), std::vector{platform::ColorSchemeChoice::dark});
}

TEST_F(Setup, AnUnsafeDataDirectoryOrANewerDatabaseStopsTheStart) {
  // `prepare` lays out one bad situation below `base` and answers the data directory to start
  // with, which need not exist. `message` is what must follow the setup's common prefix on
  // standard error.
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& base)> prepare;
    const char* message;
  };
  const Case cases[] = {
      {"data directory is a symbolic link",
       [](const std::filesystem::path& base) {
         std::filesystem::create_directory(base / "elsewhere");
         std::filesystem::create_directory_symlink(base / "elsewhere", base / "linked");
         return base / "linked";
       },
       "audio path is outside the application data directory"},
      {"database file is a symbolic link",
       [](const std::filesystem::path& base) {
         std::filesystem::create_directories(base / "data");
         write_file(base / "elsewhere.sqlite3", "");
         // The link's target exists, so the refusal is about the link and not about a missing
         // file.
         std::filesystem::create_symlink(base / "elsewhere.sqlite3",
                                         base / "data" / "zarqo-velloth.sqlite3");
         return base / "data";
       },
       "audio path is outside the application data directory"},
      {"database file is a directory",
       [](const std::filesystem::path& base) {
         std::filesystem::create_directories(base / "data" / "zarqo-velloth.sqlite3");
         return base / "data";
       },
       "audio path is outside the application data directory"},
      {"temporary recordings folder is a symbolic link",
       [](const std::filesystem::path& base) {
         std::filesystem::create_directories(base / "data");
         std::filesystem::create_directory(base / "recordings");
         std::filesystem::create_directory_symlink(base / "recordings",
                                                   base / "data" / "temporary-audio");
         return base / "data";
       },
       "audio path is outside the application data directory"},
      {"data directory cannot be created",
       [](const std::filesystem::path& base) {
         // A plain file stands where a parent folder is needed, so creating the directory fails
         // with the system's own error, whose number on Linux is 20.
         write_file(base / "plain-file");
         return base / "plain-file" / "data";
       },
       "Not a directory (os error 20)"},
      {"database from a newer version",
       [](const std::filesystem::path& base) {
         std::filesystem::create_directories(base / "data");
         // EXPECT and not ASSERT: a GoogleTest ASSERT returns without a value and does not compile
         // in a function that has to return a path. Version 11 is one above what this application
         // writes.
         EXPECT_TRUE(run_sql(base / "data" / "zarqo-velloth.sqlite3",
                             "CREATE TABLE kept(x); INSERT INTO kept VALUES (7); "
                             "PRAGMA user_version = 11;"));
         return base / "data";
       },
       "database migration failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    corvane::testing::TempDir case_root;
    auto [status, written] = start_expecting_failure(c.prepare(case_root.path()));
    EXPECT_EQ(status, 1);
    EXPECT_NE(written.find(std::string("Failed to setup app: ") + c.message), std::string::npos)
        << written;
    // The repository is the first thing that a good start would have left among the services for
    // later steps, and the tray shows that the visible part was not reached either. Both can be
    // read because the application object outlives its failed run.
    EXPECT_FALSE(app_context::lookup_repository(services())) << "no later step ran";
    EXPECT_TRUE(shell().trays().empty());
  }
}

TEST_F(Setup, TheDatabaseOfANewerVersionIsLeftAsItWas) {
  std::filesystem::create_directories(data_dir);
  const auto database = data_dir / "zarqo-velloth.sqlite3";
  ASSERT_TRUE(run_sql(database,
                      "CREATE TABLE kept(x); INSERT INTO kept VALUES (7); "
                      "PRAGMA user_version = 11;"));
  auto [status, written] = start_expecting_failure(data_dir);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(user_version(database), 11);
  EXPECT_TRUE(run_sql(database, "SELECT x FROM kept"));
  // A start that had migrated the file would have added the `settings` table, so this query has to
  // fail. Together with the unchanged version and the readable `kept` table it shows that the
  // refusal came before any change to the schema.
  EXPECT_FALSE(run_sql(database, "SELECT * FROM settings"));
}

// Damaged settings never stop a start: each start that meets one keeps the user's text (next to
// any copy kept before), goes on with the defaults, and has the hub tell the user once.
TEST_F(Setup, DamagedSettingsAreKeptAsideAndTheStartGoesOn) {
  // This first start is there to create the database with its `settings` table, into which the
  // damaged text is then planted.
  ASSERT_EQ(start(data_dir), std::nullopt) << "the first start failed";
  // The application must have let go of the database before the test writes to it from outside.
  running_.reset();
  const auto database = data_dir / "zarqo-velloth.sqlite3";
  // Two different texts, so the copies read at the end show which start kept which.
  for (const char* damaged : {"{not json", "{damaged again"}) {
    SCOPED_TRACE(damaged);
    // The text goes into the SQL unescaped, which works because neither sample contains a single
    // quote. REPLACE overwrites whatever the start before left under `app_settings`.
    const std::string plant =
        std::string("INSERT OR REPLACE INTO settings VALUES ('app_settings', '") + damaged +
        "', '2026-01-01T00:00:00Z')";
    ASSERT_TRUE(run_sql(database, plant.c_str()));
    ::testing::internal::CaptureStderr();
    auto status = start(data_dir);
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, std::nullopt) << written;
    EXPECT_NE(written.find("[settings] the stored settings could not be read"), std::string::npos)
        << written;
    auto settings = shell().invoke_as("hub", "get_settings")->wait();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->ok) << settings->json;
    // The hub tells the user once.
    for (const char* told : {"true", "false"}) {
      auto notice = shell().invoke_as("hub", "take_settings_reset_notice")->wait();
      ASSERT_TRUE(notice);
      EXPECT_EQ(notice->json, told);
    }
    running_.reset();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  // The pattern matches the first copy, which has no suffix, and the numbered ones, but not
  // `app_settings` itself. Sorting by key puts the name without a suffix first, so the order of
  // the rows is fixed.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT key, json_value FROM settings WHERE key LIKE "
                               "'app_settings_unreadable%' ORDER BY key",
                               -1, &query, nullptr),
            SQLITE_OK);
  std::vector<std::pair<std::string, std::string>> kept;
  while (sqlite3_step(query) == SQLITE_ROW) {
    // SQLite owns the column text and may drop it at the next step, so each row is copied into
    // strings at once.
    kept.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::string>>{
                      {"app_settings_unreadable", "{not json"},
                      {"app_settings_unreadable_2", "{damaged again"}}));
}

TEST_F(Setup, LeftoverRecordingsAreDeletedAndAMissingFolderIsNotCreated) {
  const auto folder = data_dir / "temporary-audio";
  std::filesystem::create_directories(folder / "nested");
  // One file is named like a recording and the next is not, yet both are expected to go: the
  // clean-up does not choose by name or extension.
  write_file(folder / "0190f3c2-7a1b-7c3d-8e4f-5a6b7c8d9e0f.wav");
  write_file(folder / "notes.txt");
  write_file(folder / "nested" / "kept.wav");
  write_file(root / "outside.wav");
  std::filesystem::create_symlink(root / "outside.wav", folder / "link.wav");
  // The target of this link does not exist. Such a link stays, while the link to a real file is
  // removed and its target kept.
  std::filesystem::create_symlink(root / "gone.wav", folder / "dangling.wav");

  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";
  EXPECT_FALSE(std::filesystem::exists(folder / "0190f3c2-7a1b-7c3d-8e4f-5a6b7c8d9e0f.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "link.wav")));
  EXPECT_TRUE(std::filesystem::exists(root / "outside.wav")) << "only the link goes";
  // `symlink_status` looks at the link itself. A plain `exists` would follow it to the missing
  // target and answer false even though the link is still there.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder / "dangling.wav")));
  // The clean-up does not descend: a recording in a subfolder stays.
  EXPECT_TRUE(std::filesystem::exists(folder / "nested" / "kept.wav"));

  // A second start with no folder leaves it missing.
  running_.reset();
  std::filesystem::remove_all(folder);
  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Audio of an earlier meeting is reconciled after the windows are up, not inside the setup: the
// hub's page hears of the note that waits for transcription through the state event, as it would
// after it read the snapshot at its load.
TEST_F(Setup, LeftoverMeetingAudioIsRecoveredOnceTheWindowsAreUpAndTheHubHearsOfIt) {
  std::string note_id;
  {
    // As in the other tests that plant data, the repository closes at the end of the block, before
    // the application opens the database.
    auto repository = store::open_application_database(data_dir);
    ASSERT_TRUE(repository) << repository.error();
    note_id = notetaker::create_note(*repository)->id;
    const auto dir = data_dir / "notetaker-audio";
    // The chunk refers to its sound file by name alone; the folder is joined to it below, both for
    // the WAV file and for the sidecar that describes it. Both files are written, as an earlier
    // run would have left them.
    const notetaker::PendingNotetakerChunk chunk{"0193f0a2-7b1c-7d3e-8f00-000000000001",
                                                 note_id,
                                                 notetaker::NotetakerSource::microphone,
                                                 0,
                                                 1000,
                                                 "0193f0a2-7b1c-7d3e-8f00-000000000001.wav",
                                                 "en-US"};
    ASSERT_TRUE(notetaker::write_chunk_sidecar(dir, chunk,
                                               *notetaker::chunk_sidecar_path(dir, chunk.path)));
    ASSERT_TRUE(notetaker::write_chunk_wav(dir / chunk.path, std::vector<float>(160, 0.25f)));
  }
  ASSERT_EQ(start(data_dir), std::nullopt) << "the setup failed";
  auto coordinator = app_context::lookup_notetaker_coordinator(services());
  ASSERT_TRUE(coordinator);
  // The complete expected payload, compared as text, so the order of its fields counts too. No
  // model can be made ready here, so the recovered note ends in the error phase with
  // `speech_failed`, and neither audio source is active.
  const std::string shown = R"({"note_id":")" + note_id +
                            R"(","phase":"error","elapsed_ms":0,"microphone_active":false,)"
                            R"("system_audio_active":false,"error":"speech_failed"})";
  auto hub_states = [&] {
    std::vector<std::string> payloads;
    for (const auto& e : shell().events("hub")) {
      if (e.event == "notetaker://state") payloads.push_back(e.payload_json);
    }
    return payloads;
  };
  EXPECT_TRUE(eventually([&] {
    // Kept in a local because `hub_states` builds a new vector at each call; `begin` and `end`
    // taken from two calls would belong to different vectors.
    const auto states = hub_states();
    return std::find(states.begin(), states.end(), shown) != states.end();
  })) << "the hub never heard of the note with leftover audio";
  EXPECT_EQ(notetaker::snapshot(*coordinator).note_id, note_id);
  // The failed transcription has not used up the audio: the note still counts its one waiting
  // chunk.
  EXPECT_EQ(notetaker::load_note(coordinator->repository, note_id)->pending_audio_chunks, 1u);
}

}  // namespace
}  // namespace corvane::lib::testing
