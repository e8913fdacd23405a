// Practice sessions: the three commands, freshness at 5.9 s and 6 s, the pickup at capture start,
// the word count of the transcript and the practice_ready output.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json_writer.hpp"
#include "dictation/practice_output.hpp"
#include "dictation/practice_registry.hpp"
#include "dictation_fixture.hpp"

namespace corvane::dictation {
namespace {

using namespace testing;

// Checks a practice session from its opening to its output. Commands store, renew or remove one
// session in a PracticeRegistry whose clock the tests move by hand; starting a capture copies a
// fresh session's id into the coordinator's state, which marks the job as practice. From there
// practice_output takes a finished job, deletes its recording and moves the coordinator to its
// next phase. Refusals come back as error codes, so the tests check both the code and what the
// registry, the coordinator and the disk hold afterwards.
TEST(PracticeSessionId, TrimmedAndOneToAHundredBytes) {
  // The limit applies after trimming: two spaces, 100 x and two spaces make 104 bytes and pass,
  // while 101 x fail. An id that trims to nothing is refused like an empty one, and inner spaces
  // stay.
  struct Case {
    std::string id;
    std::optional<std::string> accepted;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\u3000abc\n", "abc"},  // Unicode white space, not just ASCII
      {"a b", "a b"},
      {std::string(100, 'x'), std::string(100, 'x')},
      {"  " + std::string(100, 'x') + "  ", std::string(100, 'x')},
      {std::string(101, 'x'), std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = validate_practice_session_id(c.id);
    if (c.accepted) {
      ASSERT_TRUE(r) << c.id;
      EXPECT_EQ(*r, *c.accepted);
    } else {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error(), ErrorCode::busy);
    }
  }
}

// Holds one registry on a clock that moves only when a test advances it, so ages are exact.
class PracticeCommands : public ::testing::Test {
 protected:
  // Copies the session out under the lock, which is released when the expression ends. The result
  // of lock() is dereferenced unchecked, so this must not be called on a poisoned registry.
  std::optional<PracticeSession> held() { return **registry.session.lock(); }

  VirtualClock clock;
  // Built from the clock, so the clock has to stay declared above it.
  PracticeRegistry registry{clock};
};

TEST_F(PracticeCommands, OnlyTheHubMayOpenRenewOrClose) {
  EXPECT_EQ(open_practice_session("scratchpad", registry, "s").error(), ErrorCode::busy);
  EXPECT_FALSE(held());
  // The id is stored trimmed, which is why the next line finds "s" without its spaces.
  ASSERT_TRUE(open_practice_session("hub", registry, "  s  "));
  EXPECT_EQ(held()->session_id, "s");
  EXPECT_EQ(renew_practice_session("notetaker", registry, "s").error(), ErrorCode::busy);
  // The caller's label is compared with its case: "Hub" is refused although the session id is
  // right.
  EXPECT_EQ(close_practice_session("Hub", registry, "s").error(), ErrorCode::busy);
  EXPECT_TRUE(held());
}

TEST_F(PracticeCommands, RenewAndCloseNeedTheFreshSessionOfTheCaller) {
  ASSERT_TRUE(open_practice_session("hub", registry, "  s-1  "));
  // The bare id and the id with spaces around it both name the session.
  clock.advance_by(3s);
  ASSERT_TRUE(renew_practice_session("hub", registry, "s-1"));
  // The renewal overwrites the time stamp: opened at 0 s, renewed after 3 s, so freshness now
  // counts from 3 s.
  EXPECT_EQ(held()->renewed_at, 3s);
  ASSERT_TRUE(renew_practice_session("hub", registry, "  s-1  "));
  // A wrong id gets the same busy as a missing session, and it leaves the registered one in place,
  // as held() shows below.
  EXPECT_EQ(renew_practice_session("hub", registry, "s-2").error(), ErrorCode::busy);
  EXPECT_EQ(close_practice_session("hub", registry, "s-2").error(), ErrorCode::busy);
  EXPECT_TRUE(held());
  ASSERT_TRUE(close_practice_session("hub", registry, "s-1"));
  EXPECT_FALSE(held());
  EXPECT_EQ(renew_practice_session("hub", registry, "s-1").error(), ErrorCode::busy);
  EXPECT_EQ(close_practice_session("hub", registry, "s-1").error(), ErrorCode::busy);
}

TEST_F(PracticeCommands, FreshUnderSixSecondsAndRemovedWhenFoundStale) {
  // The limit is exclusive: an age of 5999 ms is fresh and 6000 ms is stale.
  struct Case {
    std::chrono::milliseconds after;
    bool fresh;
  } cases[] = {{0ms, true},    {5000ms, true},  {5900ms, true},
               {5999ms, true}, {6000ms, false}, {6100ms, false}};
  for (const auto& c : cases) {
    for (bool closing : {false, true}) {
      // Each combination gets its own clock and registry, because both commands can change or
      // remove the session they are given.
      VirtualClock clock2;
      PracticeRegistry r(clock2);
      ASSERT_TRUE(open_practice_session("hub", r, "s"));
      clock2.advance_by(c.after);
      auto answer =
          closing ? close_practice_session("hub", r, "s") : renew_practice_session("hub", r, "s");
      EXPECT_EQ(answer.has_value(), c.fresh) << c.after.count() << (closing ? " close" : " renew");
      // A stale session is gone either way; a fresh one stays after a renewal only.
      bool kept = c.fresh && !closing;
      EXPECT_EQ((*r.session.lock())->has_value(), kept) << c.after.count();
    }
  }
  // A clock that reads earlier than the renewal counts as fresh.
  PracticeSession future{"hub", "s", 10s};
  // Read at 2 s, a renewal at 10 s has an age of minus 8 s, which has to count as under the limit.
  EXPECT_TRUE(is_fresh(future, 2s));
}

TEST_F(PracticeCommands, PoisonedRegistry) {
  registry.session.poison();
  // Opening reports success even here, but the renewal with the same id right after it answers
  // busy. A successful open is therefore no proof that a session is held.
  EXPECT_TRUE(open_practice_session("hub", registry, "s"));
  EXPECT_EQ(renew_practice_session("hub", registry, "s").error(), ErrorCode::busy);
  EXPECT_EQ(close_practice_session("hub", registry, "s").error(), ErrorCode::busy);
  EXPECT_FALSE(pick_up_practice_session(registry));
  // Has no result to check; the test only needs the call to return without throwing.
  remove_practice_session(registry);
}

TEST_F(PracticeCommands, OpeningAgainReplacesAndTheHubsCloseRemoves) {
  ASSERT_TRUE(open_practice_session("hub", registry, "first"));
  clock.advance_by(1s);
  ASSERT_TRUE(open_practice_session("hub", registry, "second"));
  EXPECT_EQ(held()->session_id, "second");
  // The second opening brings its own time stamp, 1 s, and does not inherit the first one's 0 s.
  EXPECT_EQ(held()->renewed_at, 1s);
  // Takes neither a caller nor an id, so it removes whichever session is registered.
  remove_practice_session(registry);
  EXPECT_FALSE(held());
}

class PracticePickup : public DictationFixture {};

TEST_F(PracticePickup, SessionRenewedUnderSixSecondsBeforeTheStartMakesAPracticeJob) {
  struct Case {
    std::chrono::milliseconds since_renewal;
    bool practice;
  } cases[] = {{3000ms, true}, {5900ms, true}, {6000ms, false}};
  for (const auto& c : cases) {
    // A new world for each case, since a start leaves a running job and may have removed the
    // session.
    DictationWorld w;
    w.add_microphone(0.5f);
    ASSERT_TRUE(open_practice_session("hub", *w.practice_, "session-7"));
    // The clock moves before the start, so the age is judged at the moment the capture begins.
    w.practice_clock_.advance_by(c.since_renewal);
    ASSERT_TRUE(w.start());
    EXPECT_EQ(w.state_copy().practice_session_id,
              c.practice ? std::optional<std::string>("session-7") : std::nullopt)
        << c.since_renewal.count();
    // A fresh session stays registered; a stale one was removed.
    EXPECT_EQ((*w.practice_->session.lock())->has_value(), c.practice) << c.since_renewal.count();
    if (!c.practice) continue;
    // Practice jobs capture no targets, and closing the session now leaves the job a practice job.
    w.reach_hold();
    ASSERT_TRUE(close_practice_session("hub", *w.practice_, "session-7"));
    auto stopped = capture_stop(*w.coordinator_);
    ASSERT_TRUE(stopped && *stopped);
    // No question about the focus reached the host, which is how the missing target capture shows.
    EXPECT_EQ(w.host_.focus_questions(), 0);
    // The job keeps its own copy of the id, so neither the close nor the stop can turn it into an
    // ordinary dictation.
    EXPECT_EQ(w.state_copy().practice_session_id, std::optional<std::string>("session-7"));
  }
}

// Segments without a letter or digit do not count. In "e-mail 3.5" the hyphen separates e and mail
// but the point stays inside 3.5, which gives 3. The Chinese text has no spaces, and its 7
// characters form 4 words.
TEST(PracticeWords, CountsWordsAtUnicodeWordBoundaries) {
  struct Case {
    const char* text;
    std::uint64_t words;
  } cases[] = {
      {"Well, it's 42 apples here!", 5},
      {"", 0},
      {" , . ! ", 0},
      {"e-mail 3.5", 3},
      {"naïve café", 2},
      {"Привет, мир", 2},
      {"我们今天去北京", 4},
      {"one\ntwo\tthree", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(source_word_count(c.text), c.words) << c.text;
}

class PracticeOutputTest : public DictationFixture {
 protected:
  // A directory that is not empty where the WAV should be: it cannot be removed.
  static void block_deletion(const std::filesystem::path& wav) {
    // The file has to go first, because a directory cannot be created at a path that a file
    // occupies.
    std::filesystem::remove(wav);
    std::filesystem::create_directory(wav);
    std::ofstream(wav / "inside") << "x";
  }

  // A practice job in transcribing at revision 10, and its recording.
  PracticeJob transcribing_job(const std::string& wav = "practice.wav") {
    put_in_phase(PhaseStatus::transcribing);
    PracticeJob job;
    // The id and revision must match what put_in_phase sets up, or practice_output treats the job
    // as no longer current.
    job.job = {"job-in-place", 10};
    // The 24000 samples become the duration_ms of 1500 expected in the output, 16 samples to a
    // millisecond.
    job.recording = planted_recording(wav, 24000);
    job.transcription = {"Well, it's 42 apples here!", kModel, "rev-1", "en"};
    job.corrected_text = "Well, it's 42 apples here!";
    job.words_corrected = 1;
    job.dictionary_fixes = 2;
    job.session_id = "session-7";
    return job;
  }
};

TEST_F(PracticeOutputTest, BecomesPracticeReadyAndTheRecordingIsGone) {
  auto job = transcribing_job();
  // Copied before the job is moved away, as the path is needed for the check on disk.
  auto path = job.recording.path;
  auto ready = practice_output(*coordinator_, std::move(job));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->revision, 11u);
  // Compares the whole text, so field names, their order and the explicit null are all fixed here.
  // The word count of 5 is computed from the text, while the two correction counts pass through
  // from the job.
  EXPECT_EQ(json::to_text(*ready),
            R"({"job_id":"job-in-place","revision":11,"phase":{"status":"practice_ready",)"
            R"("output":{"session_id":"session-7","job_id":"job-in-place",)"
            R"("plain_text":"Well, it's 42 apples here!","rich_text_html":null,)"
            R"("detected_language":"en","source_word_count":5,"duration_ms":1500,)"
            R"("model_id":"vezarazud/rerivide-derir","model_revision":"rev-1",)"
            R"("words_corrected":1,"dictionary_fixes":2}}})");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(listener_->published(), std::vector<DictationSnapshot>{*ready});
  EXPECT_FALSE(state_copy().kept_recording);
}

TEST_F(PracticeOutputTest, AJobCancelledMeanwhilePublishesNothing) {
  auto job = transcribing_job();
  auto path = job.recording.path;
  {
    // The inner block releases the state lock before the coordinator is used again.
    PoisonableLock lock(coordinator_->state_lock);
    ASSERT_TRUE(cancel_job(coordinator_->state));
  }
  auto r = practice_output(*coordinator_, std::move(job));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::busy);
  EXPECT_EQ(status_of(snapshot(*coordinator_).phase), PhaseStatus::cancelled);
  // The recording is deleted although the result is dropped, so a cancelled job leaves no audio
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(listener_->published().empty());
}

TEST_F(PracticeOutputTest, ARecordingThatCannotBeDeletedFailsTheJob) {
  auto job = transcribing_job();
  block_deletion(job.recording.path);
  auto r = practice_output(*coordinator_, std::move(job));
  // The failed deletion arrives as a successful answer whose phase is an error; an error code is
  // returned only when the job is not current.
  ASSERT_TRUE(r);
  // The error carries the text, so it is not lost with the job, and the false marks it as not
  // retryable.
  EXPECT_EQ(r->phase, DictationPhase(phase::Error{ErrorCode::database_unavailable,
                                                  "Well, it's 42 apples here!", false}));
  // The recording stays in the state, so a later dismissal can still find the file and delete it.
  EXPECT_TRUE(state_copy().kept_recording);

  // For a job that is no longer current the code is the answer and nothing changes.
  auto again = transcribing_job("again.wav");
  block_deletion(again.recording.path);
  // The state is back at revision 10, so 9 makes this job outdated.
  again.job.revision = 9;
  auto before = snapshot(*coordinator_);
  auto stale = practice_output(*coordinator_, std::move(again));
  ASSERT_FALSE(stale);
  // A stale job whose recording can be deleted gets busy, as the cancelled one above does. Here
  // the failed deletion takes precedence over that answer.
  EXPECT_EQ(stale.error(), ErrorCode::database_unavailable);
  EXPECT_EQ(snapshot(*coordinator_), before);
}

}  // namespace
}  // namespace corvane::dictation
