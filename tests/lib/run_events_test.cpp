// The close handshake on quit, restart, page resets and the other run events.
#include "lib/run_events.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "../support/temp_dir.hpp"
#include "audio/devices.hpp"
#include "audio/recorder.hpp"
#include "lib/command_table.hpp"
#include "lib/restart.hpp"
#include "lib_world.hpp"

namespace corvane::lib::testing {
namespace {

using corvane::testing::eventually;

constexpr const char* kNotetakerClose = "notetaker://close-request";
constexpr const char* kScratchpadClose = "scratchpad://close-request";

std::string close_request(std::uint64_t id, bool cancelled) {
  return R"({"quit":true,"request_id":)" + std::to_string(id) + R"(,"cancelled":)" +
         (cancelled ? "true" : "false") + "}";
}

using RunEvents = LibWorld;

TEST_F(RunEvents, WithoutWindowStatesAQuitExitsAtOnce) {
  start();
  EXPECT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::exited);
}

TEST_F(RunEvents, AQuitWithTheNotetakerPageLoadedWaitsForItsAnswerAndASecondQuitAddsNothing) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  start();
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_EQ(payloads("notetaker", kNotetakerClose), std::vector{close_request(1, false)});
  EXPECT_EQ(payloads("hub", kNotetakerClose), std::vector{close_request(1, false)});
  EXPECT_TRUE(payloads("scratchpad", kScratchpadClose).empty()) << "the scratchpad never loaded";

  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_EQ(payloads("notetaker", kNotetakerClose).size(), 1u);
  EXPECT_EQ(payloads("hub", kNotetakerClose).size(), 1u);

  // The pages saved and the note-taker stopped for the quit: the close completes.
  {
    auto close = notetaker_state->close.lock();
    (*close)->stop_started = true;
  }
  windows::complete_pending_close(app, 1);
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_TRUE(notetaker_state->exit_approved);
}

TEST_F(RunEvents, AQuitWithNoPageLoadedStopsTheIdleNoteTakerAndExitsWithoutAsking) {
  add_window_states();
  auto stop = std::make_shared<FakeQuitStop>();
  services.manage<windows::NotetakerQuitStop>(stop);
  start();
  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(stop->calls, 1);
  EXPECT_TRUE(notetaker_state->exit_approved);
  for (const char* label : {"hub", "notetaker", "scratchpad"}) {
    EXPECT_TRUE(shell.events(label).empty()) << label;
  }
  EXPECT_EQ(exit_requests, 2);  // the quit, and the one renewed once the note-taker was idle
}

TEST_F(RunEvents, WithoutTheNoteTakerTheQuitCancelsItsRequestAndProceeds) {
  add_window_states();
  start();
  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(payloads("hub", kNotetakerClose), std::vector{close_request(1, true)});
  EXPECT_EQ(payloads("notetaker", kNotetakerClose), std::vector{close_request(1, true)});
}

TEST_F(RunEvents, ANoteTakerThatDoesNotStopCancelsTheQuitAndShowsItsWindow) {
  add_window_states();
  scratchpad_state->quit_approved = true;
  auto stop = std::make_shared<FakeQuitStop>();
  stop->becomes_idle = false;
  services.manage<windows::NotetakerQuitStop>(stop);
  start_app_windows();
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(eventually([&] { return shell.window("notetaker")->visible; }));
  EXPECT_TRUE(shell.window("notetaker")->focused);
  EXPECT_FALSE(shell.ending());
  EXPECT_EQ(payloads("notetaker", kNotetakerClose), std::vector{close_request(1, true)});
  EXPECT_FALSE((*notetaker_state->close.lock())->pending);
  EXPECT_FALSE(scratchpad_state->quit_approved) << "the next quit asks the scratchpad again";

  // The next quit starts a new round.
  stop->becomes_idle = true;
  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ((*notetaker_state->close.lock())->request_id, 2u);
}

TEST_F(RunEvents, TheScratchpadIsAskedFirstAndItsApprovalLetsTheQuitGoOn) {
  add_window_states();
  scratchpad_state->ready = true;
  services.manage<windows::NotetakerQuitStop>(std::make_shared<FakeQuitStop>());
  start();
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_EQ(payloads("scratchpad", kScratchpadClose), std::vector<std::string>{"true"});
  EXPECT_TRUE(payloads("hub", kScratchpadClose).empty());
  EXPECT_TRUE(payloads("notetaker", kNotetakerClose).empty());

  // The scratchpad page saved and approved (finish_scratchpad_close with quit true).
  scratchpad_state->quit_approved = true;
  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
}

// A restart must not lose unsaved edits: it waits for both pages as a quit does, and then
// starts the program again.
TEST_F(RunEvents, ARestartFromAnotherThreadWaitsForThePagesToSaveAndThenStartsAgain) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  scratchpad_state->ready = true;
  start();
  std::thread command([this] { restart_app(shell); });
  command.join();  // returns without waiting for the end
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending()) << "the restart went ahead before the scratchpad saved";
  EXPECT_EQ(payloads("scratchpad", kScratchpadClose), std::vector<std::string>{"true"});

  // The scratchpad saved and approved; the notetaker pages are asked next.
  scratchpad_state->quit_approved = true;
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending()) << "the restart went ahead before the notetaker saved";
  EXPECT_EQ(payloads("notetaker", kNotetakerClose), std::vector{close_request(1, false)});
  {
    auto close = notetaker_state->close.lock();
    (*close)->stop_started = true;
  }
  windows::complete_pending_close(app, 1);
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

TEST_F(RunEvents, ARestartOnTheMainThreadWithNothingToSaveStartsAgainAfterTheExit) {
  add_window_states();
  start();
  ASSERT_TRUE(shell.on_main([this] { restart_app(shell); }));
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
  EXPECT_EQ(shell.ending()->code, kRestartExitCode);
  EXPECT_EQ(exit_requests, 1);
  EXPECT_TRUE(payloads("scratchpad", kScratchpadClose).empty()) << "the scratchpad never loaded";
}

TEST_F(RunEvents, TheRestartCommandIsHeldBackWhileTheNotetakerPageHasToSave) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  shell.set_command_handler(bindings::command_handler(app));
  start();
  shell.invoke_as("hub", "restart_app");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_EQ(payloads("hub", kNotetakerClose), std::vector{close_request(1, false)});
  {
    auto close = notetaker_state->close.lock();
    (*close)->stop_started = true;
  }
  windows::complete_pending_close(app, 1);
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

// A restart whose handshake is given up is withdrawn with it: otherwise the user's next Quit would
// restart the application instead of quitting.
TEST_F(RunEvents, ARestartWhoseHandshakeIsCancelledIsWithdrawnSoTheNextQuitQuits) {
  add_window_states();
  auto stop = std::make_shared<FakeQuitStop>();
  services.manage<windows::NotetakerQuitStop>(stop);
  shell.set_command_handler(bindings::command_handler(app));
  start();
  auto request_id = [this] { return (*notetaker_state->close.lock())->request_id; };
  auto pending = [this] { return (*notetaker_state->close.lock())->pending; };
  struct Case {
    const char* name;
    bool page_ready;  // the notetaker page can answer; otherwise the note-taker is stopped
    std::function<void()> cancel;
  };
  const Case cases[] = {
      {"the notetaker page cancels", true,
       [&] {
         auto answer = shell.invoke_as("notetaker", "cancel_notetaker_close",
                                       R"({"requestId":)" + std::to_string(request_id()) + "}");
         ASSERT_TRUE(answer->wait()) << "cancel_notetaker_close did not answer";
       }},
      {"the notetaker page's web process ends", true, [&] { shell.reset_page("notetaker"); }},
      // The blocking job cancels by itself.
      {"the note-taker does not stop", false, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notetaker_state->notetaker_ready = c.page_ready;
    stop->becomes_idle = false;
    std::thread command([this] { restart_app(shell); });
    command.join();
    ASSERT_TRUE(shell.settle());
    ASSERT_FALSE(shell.ending()) << "the restart was not held back";
    c.cancel();
    ASSERT_TRUE(eventually([&] { return !pending(); })) << "the close was not cancelled";
    ASSERT_TRUE(shell.settle());
    EXPECT_FALSE(shell.ending());
    EXPECT_FALSE(shell.restart_after_exit_requested()) << "the restart outlived its handshake";
  }

  // The user quits: nothing is left to ask and the note-taker stops; the program ends for good.
  notetaker_state->notetaker_ready = false;
  stop->becomes_idle = true;
  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::exited);
}

TEST_F(RunEvents, AfterACancelledRestartTheNextRestartStillStartsAgain) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  start();
  std::thread first([this] { restart_app(shell); });
  first.join();
  ASSERT_TRUE(shell.settle());
  windows::cancel_pending_close(app, 1);
  ASSERT_TRUE(shell.settle());
  ASSERT_FALSE(shell.ending());

  std::thread second([this] { restart_app(shell); });
  second.join();
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(payloads("notetaker", kNotetakerClose).back(), close_request(2, false));
  {
    auto close = notetaker_state->close.lock();
    (*close)->stop_started = true;
  }
  windows::complete_pending_close(app, 2);
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

// Once the exit is approved it goes on whatever comes next; a late cancel (the hub answering
// after the note-taker stopped) must not turn the restart into a plain exit.
TEST_F(RunEvents, ACancelAfterTheExitWasApprovedLeavesTheRestart) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  start();
  std::thread command([this] { restart_app(shell); });
  command.join();
  ASSERT_TRUE(shell.settle());
  {
    auto close = notetaker_state->close.lock();
    (*close)->stop_started = true;
  }
  // The main thread is kept busy so that the approved exit waits behind the late cancel.
  std::promise<void> release;
  ASSERT_TRUE(shell.post([gate = release.get_future().share()] { gate.wait(); }));
  windows::complete_pending_close(app, 1);
  windows::cancel_pending_close(app, 1);
  release.set_value();
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

TEST_F(RunEvents, APageThatCrashedAfterReportingReadyHoldsNoQuitBack) {
  add_window_states();
  scratchpad_state->ready = true;
  scratchpad_state->quit_approved = true;
  notetaker_state->notetaker_ready = true;
  services.manage<windows::NotetakerQuitStop>(std::make_shared<FakeQuitStop>());
  start();
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  ASSERT_EQ(payloads("notetaker", kNotetakerClose), std::vector{close_request(1, false)});

  // The notetaker page's web process ends before it answered: it cannot answer any more.
  shell.reset_page("notetaker");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(notetaker_state->notetaker_ready);
  EXPECT_FALSE((*notetaker_state->close.lock())->pending);
  EXPECT_EQ(payloads("hub", kNotetakerClose).back(), close_request(1, true));

  // The scratchpad crashes too; the next quit asks nobody and stops the note-taker itself.
  shell.reset_page("scratchpad");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(scratchpad_state->ready);
  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(payloads("scratchpad", kScratchpadClose), std::vector<std::string>{});
}

TEST_F(RunEvents, WhileTheOtherPageCanStillAnswerAResetLeavesThePendingCloseToIt) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  notetaker_state->hub_ready = true;
  start();
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  shell.reset_page("notetaker");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(notetaker_state->notetaker_ready);
  EXPECT_TRUE((*notetaker_state->close.lock())->pending) << "the hub's answer settles it";
  EXPECT_EQ(payloads("hub", kNotetakerClose), std::vector{close_request(1, false)});

  // Now no page is left to answer: the close is cancelled and the next quit asks again.
  shell.reset_page("hub");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE((*notetaker_state->close.lock())->pending);
  EXPECT_EQ(payloads("hub", kNotetakerClose).back(), close_request(1, true));
}

TEST_F(RunEvents, AResetOfAPageThatAlreadyAnsweredLeavesThePendingCloseAlone) {
  add_window_states();
  notetaker_state->notetaker_ready = true;
  notetaker_state->hub_ready = true;
  start();
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  (*notetaker_state->close.lock())->hub_answered = true;
  shell.reset_page("hub");
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(notetaker_state->hub_ready);
  EXPECT_TRUE((*notetaker_state->close.lock())->pending);
  EXPECT_EQ(payloads("hub", kNotetakerClose).size(), 1u);
}

TEST_F(RunEvents, APageResetOrAClosedWindowEndsTheMicrophoneCheckItStarted) {
  platform::sim::SimDevice mic;
  mic.info = platform::AudioDevice{"handle-a", "a", "Microphone a", true};
  mic.format = {48000, 1, platform::SampleFormat::float32};
  mic.periodic_from = std::chrono::milliseconds(0);
  mic.periodic_until = std::chrono::minutes(10);
  mic.periodic_block.assign(960, 0.5f);
  audio.add_device(mic);
  audio.set_default("handle-a");
  corvane::testing::TempDir temporary;
  audio::AudioRecorder recorder(audio, temporary.path(), nullptr, world.clock);
  auto check = std::make_shared<audio::MicrophoneCheck>(recorder, std::chrono::hours(1));
  services.manage(check);
  start();
  auto in_use = recorder.microphone_in_use();

  // The simulated capture is held at a point in its time while the test acts.
  auto hold = [&] { world.clock.set_horizon(world.clock.now() + std::chrono::milliseconds(300)); };
  // Room for the stop, never so much that the capture could end on its own.
  auto release = [&] { world.clock.set_horizon(world.clock.now() + std::chrono::seconds(1)); };

  hold();
  ASSERT_TRUE(check->start("scratchpad", std::nullopt));
  ASSERT_TRUE(world.clock.wait_until_held(std::chrono::seconds(5)));
  shell.reset_page("hub");  // another page: the check goes on
  ASSERT_TRUE(shell.settle());
  runtime.spawn_blocking([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(in_use->load());
  release();
  shell.reset_page("scratchpad");
  EXPECT_TRUE(eventually([&] { return !in_use->load(); }));

  hold();
  ASSERT_TRUE(check->start("notetaker", std::nullopt));
  ASSERT_TRUE(world.clock.wait_until_held(std::chrono::seconds(5)));
  release();
  shell.request_close("notetaker");  // no handler keeps it: the window goes
  EXPECT_TRUE(eventually([&] { return !in_use->load(); }));
  EXPECT_FALSE(shell.has_window("notetaker"));
}

TEST_F(RunEvents, FocusAndReopenReArmTheTapAndTheExitRemovesTheMonitorOnce) {
  std::atomic<int> taps{0}, removals{0};
  hooks.rearm_function_key_tap = [&] { ++taps; };
  hooks.remove_keyboard_monitor = [&] { ++removals; };
  start();
  ASSERT_TRUE(shell.on_main([this] { (void)shell.hide_window("hub"); }));
  (void)shell.set_activation_policy(platform::ActivationPolicy::accessory);
  shell.focus("scratchpad");
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(taps, 1);
  shell.reopen();
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(taps, 3);  // the reopen's own, and the hub's focus that it brings
  EXPECT_TRUE(shell.window("hub")->visible);
  EXPECT_TRUE(shell.window("hub")->focused);
  EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::regular);

  ASSERT_TRUE(shell.request_exit(0));
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_EQ(removals, 1);
}

}  // namespace
}  // namespace corvane::lib::testing
