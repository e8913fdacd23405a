// The notetaker window's close handshake as the pages drive it through their commands: which
// answer starts the stop, answers for an old request, the 180 s limit of the stop on the uptime
// clock, a cancel while the stop runs, an answer the runtime cannot run, a restart that waits like
// a quit, the plain close, and the calling window of each command.
#include <gtest/gtest.h>

#include <thread>

#include "lib/restart.hpp"
#include "notetaker_app.hpp"

namespace corvane::windows::testing {
namespace {

using lib::testing::SimEnding;
using notetaker::NotetakerPhase;

// The open quit, its cancellation and the plain close all arrive under this one event name, told
// apart by their payloads.
constexpr const char* kClose = "notetaker://close-request";

// The payload a page receives for a quit, compared as exact text, so key order and spelling count:
// close_request(2, false) is {"quit":true,"request_id":2,"cancelled":false}. The plain close has
// "quit":false and is written out in its own test.
std::string close_request(std::uint64_t id, bool cancelled) {
  return R"({"quit":true,"request_id":)" + std::to_string(id) + R"(,"cancelled":)" +
         (cancelled ? "true" : "false") + "}";
}
// Arguments a page sends back. The key is requestId here but request_id in the event. With quit
// false it answers a plain close instead of a quit.
std::string finish(std::uint64_t id, bool quit = true) {
  return std::string(R"({"quit":)") + (quit ? "true" : "false") + R"(,"requestId":)" +
         std::to_string(id) + "}";
}
std::string cancel(std::uint64_t id) { return R"({"requestId":)" + std::to_string(id) + "}"; }

class NotetakerClose : public NotetakerApp {
 protected:
  // Both pages report ready through their command, then the user quits: request 1 is open.
  void quit_with_pages_ready(bool notetaker_page, bool hub_page) {
    // Readiness has to be reported before the quit, since it decides whose answers the quit waits
    // for.
    if (notetaker_page) {
      ASSERT_EQ(call("notetaker", "ready_notetaker"), ok("null"));
    }
    if (hub_page) {
      ASSERT_EQ(call("hub", "ready_notetaker"), ok("null"));
    }
    ASSERT_TRUE(shell.request_exit(0));
    ASSERT_TRUE(shell.settle());
    // The exit request was accepted, yet the application must still be running, held by the open
    // request. Without that the answers in the tests would have nothing to act on.
    ASSERT_FALSE(shell.ending());
  }
  // The guard is a temporary, so the lock is released as soon as the flag has been read and cannot
  // hold up a later command.
  bool pending() { return (*notetaker_state->close.lock())->pending; }
};

TEST_F(NotetakerClose, WithBothPagesReadyOnlyTheSecondAnswerStartsTheStop) {
  record();
  quit_with_pages_ready(true, true);
  // Comparing the whole list also proves that each page was asked exactly once.
  EXPECT_EQ(payloads("notetaker", kClose), std::vector{close_request(1, false)});
  EXPECT_EQ(payloads("hub", kClose), std::vector{close_request(1, false)});

  // The first of two answers succeeds at once and is only noted; the page is not kept waiting for
  // the other one.
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(1)), ok("null"));
  EXPECT_EQ(capture->stops, 0) << "the hub has not answered yet";
  EXPECT_EQ(phase(), NotetakerPhase::recording);
  EXPECT_TRUE(pending());

  // The hub's answer stops the recording and returns once the note-taker is idle.
  EXPECT_EQ(call("hub", "finish_notetaker_close", finish(1)), ok("null"));
  EXPECT_EQ(capture->stops, 1);
  EXPECT_EQ(phase(), NotetakerPhase::idle);
  // The held quit goes on by itself after the stop, with the exit code 0 given to request_exit.
  EXPECT_EQ(shell.wait_for_run(), 0);
  EXPECT_TRUE(notetaker_state->exit_approved);
}

TEST_F(NotetakerClose, OnlyTheNotetakerPageReadyItsAnswerStartsTheStopAtOnce) {
  record();
  quit_with_pages_ready(true, false);
  // The hub never reported ready, so no answer from it is awaited, and this single one both stops
  // the recording and ends the run.
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(1)), ok("null"));
  EXPECT_EQ(capture->stops, 1);
  EXPECT_EQ(shell.wait_for_run(), 0);
}

TEST_F(NotetakerClose, AnAnswerForAnOldRequestChangesNothing) {
  quit_with_pages_ready(true, false);
  // The hub may cancel although it never reported ready, and both windows are told.
  EXPECT_EQ(call("hub", "cancel_notetaker_close", cancel(1)), ok("null"));
  EXPECT_EQ(payloads("notetaker", kClose).back(), close_request(1, true));
  EXPECT_EQ(payloads("hub", kClose).back(), close_request(1, true));
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  // The second quit gets a new id, which is what lets a late answer to request 1 be recognised.
  EXPECT_EQ(payloads("notetaker", kClose).back(), close_request(2, false));

  // A stale answer is no error for the page; it gets the normal reply and is dropped.
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(1)), ok("null"));
  EXPECT_TRUE(pending());
  // Checked apart from pending: an old answer noted here would count towards request 2 without the
  // page having saved for it.
  EXPECT_FALSE((*notetaker_state->close.lock())->notetaker_answered);
  EXPECT_FALSE(shell.ending());
  EXPECT_EQ(call("hub", "cancel_notetaker_close", cancel(1)), ok("null"));
  EXPECT_TRUE(pending()) << "a cancel of the old request leaves the open one";

  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(2)), ok("null"));
  EXPECT_EQ(shell.wait_for_run(), 0);
}

TEST_F(NotetakerClose, AStopThatDoesNotSettleGivesUpAfter180SecondsOfTheUptimeClock) {
  record();
  hold_a_chunk_in_transcription();
  quit_with_pages_ready(true, false);
  const auto began = clock->now();
  // Not call(), which would block for its 30 s while nobody moves the clock.
  auto answer = shell.invoke_as("notetaker", "finish_notetaker_close", finish(1));
  // The clock moves only here, a second at a time, until the answer comes.
  std::optional<SimAnswer> answered;
  // Each round waits up to 20 ms of real time, then adds one virtual second. A limit of 180 s is
  // thus reached after about 180 rounds, some 3.6 s of real time; 400 rounds is the bound for
  // failing.
  for (int second = 0; second < 400 && !answered; ++second) {
    answered = answer->wait(std::chrono::milliseconds(20));
    if (!answered) clock->advance_by(std::chrono::seconds(1));
  }
  ASSERT_TRUE(answered) << "no answer after 400 s of the uptime clock";
  EXPECT_EQ(*answered, error("\"busy\""));
  // Only a lower bound, because the clock may move on a little while the answer is on its way.
  EXPECT_GE(clock->now() - began, std::chrono::seconds(180));
  EXPECT_EQ(payloads("notetaker", kClose).back(), close_request(1, true));
  EXPECT_EQ(payloads("hub", kClose).back(), close_request(1, true));
  EXPECT_FALSE(pending());
  EXPECT_FALSE(shell.ending()) << "the application keeps running";
  // Giving up ends the wait and the quit, not the stop itself, which still waits for the held
  // chunk.
  EXPECT_EQ(phase(), NotetakerPhase::stopping);

  // The held chunk is committed at last; the next quit can complete.
  speech->transcribe_gate.open();
  ASSERT_TRUE(events_->wait_for([this](const auto&) { return phase() == NotetakerPhase::idle; }));
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(2)), ok("null"));
  EXPECT_EQ(shell.wait_for_run(), 0);
}

TEST_F(NotetakerClose, ACancelWhileTheStopRunsEndsTheRecordingButNotTheApplication) {
  const std::string id = record();
  hold_a_chunk_in_transcription();
  quit_with_pages_ready(true, false);
  auto answer = shell.invoke_as("notetaker", "finish_notetaker_close", finish(1));
  // The cancel must come after the stop has reached the capture. Sent earlier, it could close
  // request 1 first, and the answer would then be an old one that stops nothing.
  ASSERT_TRUE(events_->wait_for([this](const auto&) { return capture->stops == 1; }));
  EXPECT_EQ(call("hub", "cancel_notetaker_close", cancel(1)), ok("null"));
  EXPECT_FALSE(pending());

  speech->transcribe_gate.open();
  auto answered = answer->wait(std::chrono::seconds(30));
  ASSERT_TRUE(answered);
  // The answer reports how the stop went, so it is a success even though the quit was cancelled
  // meanwhile.
  EXPECT_EQ(*answered, ok("null"));
  EXPECT_EQ(phase(), NotetakerPhase::idle);
  // The one segment is the chunk that was held: cancelling the quit loses no recorded speech.
  EXPECT_EQ(notetaker::load_note(*repository, id)->segments.size(), 1u);
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_FALSE(notetaker_state->exit_approved);
}

// A quit answer whose work the runtime refuses (it is shutting down) never runs its stop: the
// page hears "busy", and the quit is cancelled as a failed stop cancels it, so that it does not
// stay open and hold every later quit back. A plain close that cannot run cancels nothing.
TEST_F(NotetakerClose, AnAnswerThatCannotRunCancelsItsQuit) {
  record();
  quit_with_pages_ready(true, false);
  // Shut down only once the quit is open, so that the answers below are what gets refused.
  runtime.shutdown();
  // This goes first, while the quit is still open. It carries the same id 1, so the quit flag
  // alone makes the difference to the next answer.
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(1, false)), error("\"busy\""));
  EXPECT_TRUE(pending()) << "a plain close's answer leaves the quit open";
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(1)), error("\"busy\""));
  EXPECT_FALSE(pending());
  EXPECT_EQ(payloads("notetaker", kClose).back(), close_request(1, true));
  EXPECT_EQ(payloads("hub", kClose).back(), close_request(1, true));
  EXPECT_EQ(capture->stops, 0);
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending());
  EXPECT_FALSE(notetaker_state->exit_approved);
}

TEST_F(NotetakerClose, ARestartWaitsForTheAnswerAndTheStopThenStartsAgain) {
  record();
  ASSERT_EQ(call("notetaker", "ready_notetaker"), ok("null"));
  std::thread command([this] { lib::restart_app(shell); });
  // The join returns before any page has answered, so restart_app does not block its caller until
  // the close is settled.
  command.join();
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.ending()) << "the restart went ahead before the notetaker page saved";
  EXPECT_EQ(payloads("notetaker", kClose), std::vector{close_request(1, false)});
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(1)), ok("null"));
  EXPECT_EQ(capture->stops, 1);
  ASSERT_TRUE(shell.wait_for_run());
  // The ending's kind is what tells a restart from a plain quit; the request sent to the page is
  // the same for both.
  EXPECT_EQ(shell.ending()->kind, SimEnding::Kind::restarted_after_exit);
}

TEST_F(NotetakerClose, APlainCloseHidesTheNotetakerWindowOnlyAndTheRecordingGoesOn) {
  record();
  // Shown first, so that finding it hidden at the end proves the close did it.
  ASSERT_TRUE(shell.on_main([this] { (void)shell.show_window("notetaker"); }));
  shell.request_close("notetaker");
  ASSERT_TRUE(shell.settle());
  // A plain close opens no numbered request: its id is 0, and only the window being closed is
  // asked.
  EXPECT_EQ(payloads("notetaker", kClose),
            std::vector<std::string>{R"({"quit":false,"request_id":0,"cancelled":false})"});
  EXPECT_TRUE(payloads("hub", kClose).empty());

  EXPECT_EQ(call("hub", "finish_notetaker_close", finish(0, false)), ok("null"));
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(shell.window("notetaker")->visible) << "the hub's answer hides nothing";
  // The id 7 was never given out; for a plain close the calling window counts, not the id.
  EXPECT_EQ(call("notetaker", "finish_notetaker_close", finish(7, false)), ok("null"));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.window("notetaker")->visible);
  EXPECT_EQ(phase(), NotetakerPhase::recording);
  EXPECT_EQ(capture->stops, 0);
}

TEST_F(NotetakerClose, EachPageReportsItsOwnReadinessAndOtherWindowsAreBusy) {
  for (const char* window : {"scratchpad", "bar"}) {
    EXPECT_EQ(call(window, "ready_notetaker"), error("\"busy\"")) << window;
    EXPECT_EQ(call(window, "cancel_notetaker_close", cancel(0)), error("\"busy\"")) << window;
    EXPECT_EQ(call(window, "finish_notetaker_close", finish(0)), error("\"busy\"")) << window;
  }
  // Read after the refused calls, to show that they left neither flag set.
  EXPECT_FALSE(notetaker_state->notetaker_ready);
  EXPECT_FALSE(notetaker_state->hub_ready);
  ASSERT_EQ(call("hub", "ready_notetaker"), ok("null"));
  EXPECT_TRUE(notetaker_state->hub_ready);
  EXPECT_FALSE(notetaker_state->notetaker_ready);
  ASSERT_EQ(call("notetaker", "ready_notetaker"), ok("null"));
  EXPECT_TRUE(notetaker_state->notetaker_ready);
}

TEST_F(NotetakerClose, OpeningANoteBringsTheNotetakerPanelForward) {
  auto note = notetaker::create_note(*repository);
  ASSERT_TRUE(note);
  // An unknown id fails before the window is touched, so the panel stays hidden.
  EXPECT_EQ(call("hub", "open_notetaker_note", R"({"id":"missing"})"), error("\"not_found\""));
  ASSERT_TRUE(shell.settle());
  EXPECT_FALSE(shell.window("notetaker")->visible) << "a failed selection shows nothing";
  auto opened = call("hub", "open_notetaker_note", R"({"id":")" + note->id + R"("})");
  ASSERT_TRUE(opened.ok) << opened.json;
  ASSERT_TRUE(shell.settle());
  EXPECT_TRUE(shell.window("notetaker")->visible);
  EXPECT_TRUE(shell.window("notetaker")->focused);
  // The panel floats because it took the keyboard focus, as the note panels do only while they
  // hold it.
  EXPECT_EQ(shell.window("notetaker")->level, platform::WindowLevel::floating);
  EXPECT_EQ(notetaker::snapshot(*coordinator).note_id, note->id);
}

}  // namespace
}  // namespace corvane::windows::testing
