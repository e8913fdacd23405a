// Summary requests and the summary writer over a scripted summary engine: the checks of a
// request in their order, the transcript it builds, and how the writer's compare-and-set keeps
// an outdated summary from overwriting newer content or a newer phase.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/mutex.hpp"
#include "notetaker/meeting_summarizer.hpp"
#include "notetaker/summary_requests.hpp"
#include "notetaker/summary_writer.hpp"
#include "notetaker_world.hpp"

namespace corvane::notetaker {
namespace {

// The engine's C functions, scripted: the status and text to answer, an optional gate that
// holds each call until the test opens it, and what it was asked.
struct ScriptedEngine {
  // Orders the engine's calls, which may overlap; a test writes the script before its request and
  // reads what was asked once the request has settled.
  static inline Mutex mutex;
  // Statics outlive a test, so what is written here stays in force until the next reset().
  static inline std::int32_t status = 0;
  static inline std::optional<std::string> text = "## Meeting highlights\n\n- Microphone: Hi.";
  // Borrowed, usually from the test's stack, so the gate must outlive the engine call that passes
  // through it. Null lets calls run straight through.
  static inline corvane::testing::Gate* hold = nullptr;
  static inline std::string transcript;
  static inline std::string language;
  static inline int calls = 0;
  // Compared with the script's text to show that each buffer handed out is given back exactly
  // once.
  static inline int released = 0;

  // Restores the default answer, a successful status with a short summary, and zeroes the
  // counters. Loops over rows call it again so that calls and released count one row only.
  static void reset() {
    MutexLock lock(mutex);
    status = 0;
    text = "## Meeting highlights\n\n- Microphone: Hi.";
    hold = nullptr;
    transcript.clear();
    language.clear();
    calls = 0;
    released = 0;
  }
  // Copies the script under the lock, waits at the gate without it, then answers from the copies.
  // A text is handed out whatever the status, which lets a test pair a failing status with a
  // buffer that still has to be released.
  static std::int32_t generate(const char* transcript_text, const char* language_text, char** out) {
    *out = nullptr;
    // The gate is passed after the lock is dropped. Waiting with the mutex held would block
    // reset(), release() and any overlapping call until the test opened the gate.
    corvane::testing::Gate* gate = nullptr;
    std::optional<std::string> answer;
    std::int32_t code = 0;
    {
      MutexLock lock(mutex);
      ++calls;
      transcript = transcript_text;
      language = language_text;
      gate = hold;
      answer = text;
      code = status;
    }
    if (gate != nullptr) gate->pass();
    // No scripted text leaves the caller's pointer null, even with status 0. Otherwise the caller
    // owns a malloc'd copy with its terminating zero, which release() frees.
    if (answer) {
      *out = static_cast<char*>(std::malloc(answer->size() + 1));
      std::memcpy(*out, answer->c_str(), answer->size() + 1);
    }
    return code;
  }
  static void release(char* text_out) {
    MutexLock lock(mutex);
    ++released;
    std::free(text_out);
  }
};

// Runs real summary requests against a started coordinator whose summarizer is the scripted
// engine, so the only outside behaviour is what the test writes into the script.
class SummaryTest : public testing::NotetakerWorld {
 protected:
  void SetUp() override {
    NotetakerWorld::SetUp();
    ScriptedEngine::reset();
    start();
    c().summarizer = MeetingSummarizer{&ScriptedEngine::generate, &ScriptedEngine::release};
  }

  // Writes the row directly, without going through capture or transcription. Each segment lasts
  // 500 ms, so start_ms alone decides where it falls.
  void add_segment(const std::string& note_id, const std::string& id, const std::string& source,
                   int start_ms, const std::string& text) {
    exec("INSERT INTO notetaker_segments(id,note_id,source,start_ms,end_ms,text) VALUES('" + id +
         "','" + note_id + "','" + source + "'," + std::to_string(start_ms) + "," +
         std::to_string(start_ms + 500) + ",'" + text + "')");
  }
  // A note with one spoken segment, locale en-US.
  std::string spoken_note() {
    // The segment id is derived from the note id, so a test can make several such notes without
    // their segment ids colliding.
    const std::string id = new_note();
    exec("UPDATE notetaker_notes SET locale='en-US' WHERE id='" + id + "'");
    add_segment(id, id + "-s1", "microphone", 0, "Hi.");
    return id;
  }
  // Reads the stored column text instead of the parsed enum, so tests check the exact word in the
  // database. The note must exist, since the result is dereferenced unchecked.
  std::string status_of(const std::string& id) {
    return *text_of("SELECT summary_status FROM notetaker_notes WHERE id='" + id + "'");
  }
  // Without an explicit revision the note's current one is used, so the revision check passes.
  // Tests give one to provoke a stale request, or when there is no note to read it from.
  NotetakerResult<NotetakerSnapshot> request(const std::string& id, bool replace_edited = false,
                                             std::optional<std::int64_t> revision = std::nullopt) {
    return start_summary(coordinator_, id, replace_edited,
                         revision ? *revision : note(id).revision);
  }
  bool wait_settled() {
    return wait_snapshot([](const NotetakerSnapshot& s) {
      return s.phase == NotetakerPhase::idle || s.phase == NotetakerPhase::error;
    });
  }
};

// Spoken texts are trimmed and blank ones add no line at all. A gap adds a fixed line without its
// own text and does not count as speech, which is why the second transcript has text but is not
// spoken.
TEST(SummaryTranscript, LinesFromSegments) {
  SummaryTranscript transcript;
  transcript.add("microphone", "  Hello everyone. ");
  transcript.add("gap", "Recording resumed");
  transcript.add("system_audio", "");
  transcript.add("system_audio", "We agreed.");
  EXPECT_EQ(transcript.text(),
            "Microphone: Hello everyone.\nCapture gap:\nSystem audio: We agreed.\n");
  EXPECT_TRUE(transcript.spoken());

  SummaryTranscript silent;
  silent.add("gap", "Recording resumed");
  // Blank covers more than ASCII: an ideographic space and a Unicode line separator are trimmed
  // like ordinary spaces.
  silent.add("microphone", " \u3000\n\u2028");
  EXPECT_EQ(silent.text(), "Capture gap:\n");
  EXPECT_FALSE(silent.spoken());
}

// Only 0, 3, 4 and 5 have a meaning of their own here; 1, 2 and an unknown code such as -7 all
// fall back to "unavailable".
TEST(SummaryAvailability, CodesMapToTexts) {
  const std::pair<std::int32_t, std::string_view> rows[] = {
      {0, "available"},   {3, "not_enabled"}, {4, "device_not_eligible"}, {5, "model_not_ready"},
      {1, "unavailable"}, {2, "unavailable"}, {-7, "unavailable"},
  };
  for (const auto& [code, text] : rows) {
    EXPECT_EQ(availability_name(summary_availability_of(code)), text) << code;
  }
}

TEST_F(SummaryTest, SuccessfulRequestGeneratesAndStores) {
  const std::string id = new_note();
  exec("UPDATE notetaker_notes SET locale='es-ES' WHERE id='" + id + "'");
  // Inserted out of order on purpose. The transcript must start with the segment at 0 ms, and at
  // the shared 1000 ms the gap must precede the speech, although its row was inserted later and
  // its id sorts after "b".
  add_segment(id, "b", "system_audio", 1000, "We agreed.");
  add_segment(id, "a", "microphone", 0, "  Hello everyone. ");
  add_segment(id, "g", "gap", 1000, "Recording resumed");
  ScriptedEngine::text = "  ## Notas de la reunión\n\n- System audio: We agreed.\n";
  // Holds the engine inside its call so that the processing phase and the generating status can be
  // observed before any result exists.
  corvane::testing::Gate hold;
  ScriptedEngine::hold = &hold;
  const std::int64_t revision = note(id).revision;

  const auto answer = request(id);
  ASSERT_TRUE(answer) << error_name(answer.error());
  EXPECT_EQ(answer->phase, NotetakerPhase::processing);
  EXPECT_EQ(answer->note_id, id);
  EXPECT_EQ(note(id).summary_status, NotetakerSummaryStatus::generating);
  // Marking the note as generating leaves the revision alone; only storing the result raises it,
  // by one. The writer can therefore still match the revision the request was made with.
  EXPECT_EQ(note(id).revision, revision);
  // A second request meanwhile is refused.
  EXPECT_EQ(request(id).error(), NotetakerError::busy);

  hold.open();
  // Changed once for "generating" and once for the result, which comes after the phase.
  ASSERT_TRUE(events_->wait_for([&](const auto&) {
    // Both conditions are needed: the phase turns idle before the second change event, so waiting
    // for the phase alone could read the events too early.
    return events_->changed_count() == 2 && snapshot(c()).phase == NotetakerPhase::idle;
  })) << "the writer did not finish";
  EXPECT_EQ(events_->changed_ids(), (std::vector<std::string>{id, id}));
  const NotetakerNote stored = note(id);
  // The summary is kept exactly as the engine returned it, outer whitespace included, unlike the
  // segment texts, which are trimmed for the transcript.
  EXPECT_EQ(stored.summary, "  ## Notas de la reunión\n\n- System audio: We agreed.\n");
  EXPECT_EQ(stored.summary_status, NotetakerSummaryStatus::ready);
  EXPECT_FALSE(stored.summary_edited);
  EXPECT_EQ(stored.revision, revision + 1);
  EXPECT_EQ(ScriptedEngine::transcript,
            "Microphone: Hello everyone.\nCapture gap:\nSystem audio: We agreed.\n");
  EXPECT_EQ(ScriptedEngine::language, "es-ES");
  EXPECT_EQ(ScriptedEngine::released, 1);
  EXPECT_FALSE(snapshot(c()).error.has_value());
}

// The rows build on each other and their order matters: what one row writes to the database is
// still there for the next. Several rows break more than one rule at once, and the error returned
// shows which check comes first.
TEST_F(SummaryTest, RefusalsInTheirOrder) {
  const std::string id = spoken_note();
  struct Row {
    const char* name;
    std::function<void()> arrange;
    bool replace_edited;
    std::int64_t revision_offset;
    NotetakerError error;
  };
  const Row rows[] = {
      {"recording",
       [&] { edit_state([](MeetingState& s) { s.phase = NotetakerPhase::recording; }); }, false, 0,
       NotetakerError::busy},
      {"paused", [&] { edit_state([](MeetingState& s) { s.phase = NotetakerPhase::paused; }); },
       false, 0, NotetakerError::busy},
      {"claim held", [&] { edit_state([&](MeetingState& s) { s.capture_claim = microphone_; }); },
       false, 0, NotetakerError::busy},
      {"edited summary before pending audio and revision",
       [&] {
         // This row has an edited summary, a pending chunk and a revision 5 too high, yet only the
         // edit is reported. The next row keeps all three but allows replacing the edit, which
         // exposes the pending audio. The last deletes the chunk, leaving only the wrong revision.
         exec("UPDATE notetaker_notes SET summary_edited=1 WHERE id='" + id + "'");
         add_pending_chunk(id, "c1");
       },
       false, 5, NotetakerError::edited_summary},
      {"pending audio even with replace_edited", [] {}, true, 5, NotetakerError::speech_failed},
      {"wrong revision after the other checks",
       [&] { exec("DELETE FROM notetaker_chunks WHERE note_id='" + id + "'"); }, true, 1,
       NotetakerError::stale_result},
  };
  for (const Row& row : rows) {
    // Only the coordinator's state is put back between rows; the note's row and chunks are left as
    // they are.
    edit_state([](MeetingState& s) {
      s.phase = NotetakerPhase::idle;
      s.capture_claim.reset();
    });
    row.arrange();
    // The offset is added to the current revision, so 0 asks with the right one and any other
    // value with a wrong one.
    const auto answer = request(id, row.replace_edited, note(id).revision + row.revision_offset);
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error(), row.error) << row.name;
    // A refusal must come before the note is marked as generating, or the note would be left
    // waiting for a result that never arrives.
    EXPECT_EQ(status_of(id), "none") << row.name;
  }
  edit_state([](MeetingState& s) { s.phase = NotetakerPhase::idle; });
  // The revision is given explicitly because the helper would otherwise try to read it from a note
  // that does not exist.
  EXPECT_EQ(request("no-such-note", false, 0).error(), NotetakerError::not_found);
  EXPECT_EQ(ScriptedEngine::calls, 0);
}

// Neither segment counts as speech, so the request is refused directly and the phase stays idle
// instead of turning to error.
TEST_F(SummaryTest, OnlyGapsAndBlankTextsAreAnEmptyTranscript) {
  const std::string id = new_note();
  add_segment(id, "g", "gap", 0, "Recording resumed");
  add_segment(id, "s", "system_audio", 10, "   ");
  EXPECT_EQ(request(id).error(), NotetakerError::empty_transcript);
  EXPECT_EQ(status_of(id), "none");
  EXPECT_EQ(snapshot(c()).phase, NotetakerPhase::idle);
}

// The request itself succeeds in each row; the failure shows up later as the error phase. Codes 1,
// 3, 4 and 5 store "unavailable", while 2, an unknown code and a success without usable text store
// "failed".
TEST_F(SummaryTest, EngineOutcomes) {
  struct Row {
    const char* name;
    std::int32_t status;
    std::optional<std::string> text;
    NotetakerError error;
    const char* stored_status;
  };
  // In the last row 0xC3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte, so
  // the text is rejected despite status 0.
  const Row rows[] = {
      {"unavailable", 1, std::nullopt, NotetakerError::summary_unavailable, "unavailable"},
      {"failed", 2, std::nullopt, NotetakerError::summary_failed, "failed"},
      {"not enabled", 3, std::nullopt, NotetakerError::summary_not_enabled, "unavailable"},
      {"device not eligible", 4, std::nullopt, NotetakerError::summary_device_not_eligible,
       "unavailable"},
      {"model not ready", 5, std::nullopt, NotetakerError::summary_model_not_ready, "unavailable"},
      {"unknown status, text freed", 9, "text", NotetakerError::summary_failed, "failed"},
      {"blank summary", 0, " \n\t ", NotetakerError::summary_failed, "failed"},
      {"success without text", 0, std::nullopt, NotetakerError::summary_failed, "failed"},
      {"text not UTF-8", 0, "\xC3(", NotetakerError::summary_failed, "failed"},
  };
  for (const Row& row : rows) {
    const std::string id = spoken_note();
    ScriptedEngine::reset();
    ScriptedEngine::status = row.status;
    ScriptedEngine::text = row.text;
    // The previous row ended in the error phase, which must not carry over into this one.
    edit_state([](MeetingState& s) { s.phase = NotetakerPhase::idle; });
    ASSERT_TRUE(request(id)) << row.name;
    ASSERT_TRUE(wait_phase(NotetakerPhase::error)) << row.name;
    EXPECT_EQ(snapshot(c()).error, row.error) << row.name;
    EXPECT_EQ(status_of(id), row.stored_status) << row.name;
    EXPECT_EQ(note(id).summary, "") << row.name;
    // A buffer is released even when its status or content is rejected, and release is not called
    // when there was none.
    EXPECT_EQ(ScriptedEngine::released, row.text ? 1 : 0) << row.name;
  }
}

// The compare-and-set covers two independent changes: a commit raises the transcript revision, a
// title save the note's own. Either one also resets the status from generating to "none", and the
// writer must leave that in place, store no summary and report a stale result.
TEST_F(SummaryTest, CommitOrTitleSaveDuringGenerationMakesTheResultStale) {
  struct Row {
    const char* name;
    std::function<void(const std::string& id)> intervene;
    const char* status_left;
  };
  const Row rows[] = {
      {"chunk committed",
       [&](const std::string& id) {
         exec(
             "UPDATE notetaker_notes SET transcript_revision=transcript_revision+1,"
             "summary_status='none' WHERE id='" +
             id + "'");
       },
       "none"},
      {"title saved",
       [&](const std::string& id) {
         auto saved = save_note(repo(), id, std::string("Renamed"), std::nullopt, std::nullopt,
                                note(id).revision);
         ASSERT_TRUE(saved);
         EXPECT_EQ(*saved, 1);
       },
       "none"},
  };
  for (const Row& row : rows) {
    const std::string id = spoken_note();
    ScriptedEngine::reset();
    // Lives for one row only. Waiting for the error phase below ensures the engine has left the
    // gate before it is destroyed.
    corvane::testing::Gate hold;
    ScriptedEngine::hold = &hold;
    edit_state([](MeetingState& s) { s.phase = NotetakerPhase::idle; });
    ASSERT_TRUE(request(id)) << row.name;
    // Once the engine has entered the gate it already holds its transcript, so the change that
    // follows surely falls between the request and its result.
    hold.wait_entered();
    row.intervene(id);
    hold.open();
    ASSERT_TRUE(wait_phase(NotetakerPhase::error)) << row.name;
    EXPECT_EQ(snapshot(c()).error, NotetakerError::stale_result) << row.name;
    EXPECT_EQ(status_of(id), row.status_left) << row.name;
    EXPECT_EQ(note(id).summary, "") << row.name;
  }
}

// The note and the phase are guarded separately. The note is unchanged, so its summary is stored
// as ready, while the newer generation keeps the writer from replacing paused with idle.
TEST_F(SummaryTest, OvertakenGenerationLeavesThePhaseButStillAnnounces) {
  const std::string id = spoken_note();
  corvane::testing::Gate hold;
  ScriptedEngine::hold = &hold;
  ASSERT_TRUE(request(id));
  hold.wait_entered();
  edit_state([](MeetingState& s) {
    ++s.generation;
    s.phase = NotetakerPhase::paused;
  });
  // Counted while the engine is still held, so the wait below can be satisfied only by events that
  // follow the gate's opening.
  const std::size_t changed_before = events_->changed_count();
  const std::size_t states_before = events_->states().size();
  hold.open();
  ASSERT_TRUE(events_->wait_for([&](const auto& states) {
    return states.size() > states_before && events_->changed_count() > changed_before;
  }));
  EXPECT_EQ(snapshot(c()).phase, NotetakerPhase::paused);
  EXPECT_EQ(status_of(id), "ready");
}

// A poisoned operation lock is answered as busy, like an operation in progress, and the note keeps
// its status.
TEST_F(SummaryTest, PoisonedLocksRefuseBeforeAnything) {
  const std::string id = spoken_note();
  c().operation_lock.poison();
  EXPECT_EQ(request(id).error(), NotetakerError::busy);
  EXPECT_EQ(status_of(id), "none");
}

}  // namespace
}  // namespace corvane::notetaker
