// The dictation and practice rows over the real coordinator and practice registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../dictation/dictation_fixture.hpp"
#include "bindings_world.hpp"

namespace corvane::bindings::testing {
namespace {

// Runs the dictation and practice commands against the coordinator, practice registry and
// repository of a dictation test world. manage_dictation hands these to the command services, and
// a test calls it once it is done with the errors for missing services. Some calls fail while
// their arguments are read and give a long message; others reach the body and give a short code
// such as "busy". The tests use both kinds to show how far a call came.
class DictationCommands : public BindingsWorld {
 protected:
  void manage_dictation() {
    services.manage(dictation_world.coordinator_);
    services.manage(dictation_world.practice_);
    // The repository is built from the dictation world's own, whereas the coordinator and registry
    // are shared as they are.
    services.manage(std::make_shared<store::Repository>(*dictation_world.repository_));
  }
  dictation::testing::DictationWorld dictation_world;
};

TEST_F(DictationCommands, NeedTheirServices) {
  EXPECT_EQ(call("get_snapshot"),
            error(R"("state not managed for field `coordinator` on command `get_snapshot`. You )"
                  R"(must call `.manage()` before using this command")"));
  EXPECT_EQ(call("open_practice_session", R"({"sessionId":"s"})"),
            error(R"("state not managed for field `registry` on command `open_practice_session`.)"
                  R"( You must call `.manage()` before using this command")"));
}

TEST_F(DictationCommands, SnapshotStartAndCancel) {
  manage_dictation();
  EXPECT_EQ(call("get_snapshot"), ok(R"({"job_id":null,"revision":0,"phase":{"status":"idle"}})"));
  // Nothing is being recorded yet, so there is nothing to cancel and the answer is an error.
  EXPECT_EQ(call("cancel_dictation"), error(R"("busy")"));
  EXPECT_EQ(call("start_dictation", R"({"deviceId":7})"),
            error(R"("invalid args `deviceId` for command `start_dictation`: invalid type: )"
                  R"(integer `7`, expected a string")"));
  // The microphone is needed only from here on, as the calls above end before any recording
  // starts.
  dictation_world.add_microphone(0.5f);
  dictation_world.audio_clock_.set_horizon(1000ms);
  // A null device is accepted where the number 7 was refused, so the page need not choose one.
  auto started = call("start_dictation", R"({"deviceId":null})");
  ASSERT_TRUE(started.ok) << started.json;
  // The answer also holds a start time that differs between runs, so only the stable part is
  // searched for. The revision has gone from 0 to 1.
  EXPECT_NE(started.json.find(R"("revision":1,"phase":{"status":"recording","started_at_utc":")"),
            std::string::npos)
      << started.json;
  auto cancelled = call("cancel_dictation");
  ASSERT_TRUE(cancelled.ok) << cancelled.json;
  EXPECT_NE(cancelled.json.find(R"("phase":{"status":"cancelled"})"), std::string::npos)
      << cancelled.json;
}

TEST_F(DictationCommands, StopAndRecoveryRowsReachTheirBodies) {
  manage_dictation();
  // In the idle phase these three commands reach their bodies and are turned down there.
  for (const char* name : {"stop_dictation", "retry_transcription", "dismiss_error"}) {
    EXPECT_EQ(call(name), error(R"("busy")")) << name;
  }
  // Without a kept text there is nothing to insert or copy, whatever the phase.
  EXPECT_EQ(call("retry_insertion"), error(R"("insertion_failed")"));
  EXPECT_EQ(call("copy_transcript"), error(R"("insertion_failed")"));
  // The revision is an unsigned 64-bit number: -1 fails while the arguments are read, but 3 passes
  // and the body then answers "busy".
  EXPECT_EQ(call("copy_clipboard_recovery", R"({"jobId":"j","revision":-1})"),
            error(R"("invalid args `revision` for command `copy_clipboard_recovery`: invalid )"
                  R"(value: integer `-1`, expected u64")"));
  EXPECT_EQ(call("copy_clipboard_recovery", R"({"jobId":"j","revision":3})"), error(R"("busy")"));
}

TEST_F(DictationCommands, PracticeSessionsBelongToTheHub) {
  manage_dictation();
  // The id is opened with spaces around it and renewed below without them, so the surrounding
  // spaces do not count.
  EXPECT_EQ(call("open_practice_session", R"({"sessionId":" s-1 "})", "hub"), ok("null"));
  // The id is right, but the call comes from another window.
  EXPECT_EQ(call("renew_practice_session", R"({"sessionId":"s-1"})", "notetaker"),
            error(R"("busy")"));
  EXPECT_EQ(call("renew_practice_session", R"({"sessionId":"s-1"})", "hub"), ok("null"));
  // This window would be refused in any case, yet the message is about the type: arguments are
  // read before the body looks at the window.
  EXPECT_EQ(call("renew_practice_session", R"({"sessionId":5})", "notetaker"),
            error(R"("invalid args `sessionId` for command `renew_practice_session`: invalid )"
                  R"(type: integer `5`, expected a string")"));
  EXPECT_EQ(call("close_practice_session", R"({"sessionId":"s-1"})", "hub"), ok("null"));
  // The first close ended the session, so a second one finds nothing to close.
  EXPECT_EQ(call("close_practice_session", R"({"sessionId":"s-1"})", "hub"), error(R"("busy")"));
  // An id of 101 characters is too long and gets the same short code as an unknown session.
  const std::string too_long(101, 'x');
  EXPECT_EQ(call("open_practice_session", R"({"sessionId":")" + too_long + R"("})", "hub"),
            error(R"("busy")"));
}

}  // namespace
}  // namespace corvane::bindings::testing
