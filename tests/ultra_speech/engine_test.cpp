/*
 * Runs the engine against a small scripted worker program and checks what it returns, which
 * processes it starts and which requests reach them. A test writes the script with
 * use_fake_worker, makes an engine, calls prepare or transcribe, and then reads the worker's log
 * through events, log_lines or started_pids. The log keeps growing when a test swaps the script,
 * so started_pids().front() is the first worker and back() the latest. The last tests share one
 * model store between engines and workers and check when its directory may be replaced.
 */
#include "ultra_speech/engine.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <future>
#include <limits>

#include "engine_fixture.hpp"
#include "ultra_speech/reply_reader.hpp"
#include "ultra_speech/request.hpp"

namespace corvane::ultra_speech {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::process_ended;
using testing::process_gone;
using transcription::TranscribeResult;

// The full revision, 51 characters, that ready lines and replies must repeat exactly. It is
// spelled out here, so a change on the engine's side shows up as a failing test.
constexpr const char* kRevision = "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64";

// One second of sound at 16 kHz. As 4-byte floats it is 64000 bytes, and base64 turns each started
// group of 3 bytes into 4 characters: 21334 groups give the base64=85336 expected in the worker's
// log.
const std::vector<float> kSecond(16000, 0.125f);

class Engine : public testing::EngineFixture {
 protected:
  // Short deadlines for the cases that wait for silence; the others keep the defaults, so a busy
  // machine never decides a case.
  static UltraSpeechEngineOptions short_ready() {
    UltraSpeechEngineOptions options;
    options.ready_deadline = 300ms;
    return options;
  }
  static UltraSpeechEngineOptions short_reply() {
    UltraSpeechEngineOptions options;
    options.reply_deadline = 300ms;
    return options;
  }
  // Maps both an error and an empty optional to one placeholder, so a test can compare the text
  // without dereferencing a failed result.
  static std::string text_of(const TranscribeResult& r) {
    return r && *r ? (*r)->text : "<no transcription>";
  }
};

TEST(UltraSpeechEngineOptions, DefaultDeadlines) {
  const UltraSpeechEngineOptions options;
  EXPECT_EQ(options.ready_deadline, 180s);
  EXPECT_EQ(options.reply_deadline, 180s);
  EXPECT_EQ(options.poll_interval, 20ms);
}

TEST_F(Engine, DescribesItsModel) {
  auto engine = make_engine();
  EXPECT_EQ(engine->descriptor(),
            (transcription::SpeechModelDescriptor{"vezarazud/rerivide-derir",
                                                  "Parakeet Ultra (8-bit)", "Parakeet Ultra",
                                                  store_->manifest()->size_bytes, "25 languages"}));
  // Neither a missing locale nor a made-up tag is turned down.
  EXPECT_TRUE(engine->supports_locale(std::nullopt));
  EXPECT_TRUE(engine->supports_locale("xx-YY"));

  // The built-in manifest's size; none without a valid manifest.
  model_store::ModelStoreOptions broken;
  broken.manifest_text = "{}";
  UltraSpeechEngine without(
      resources_,
      std::make_shared<model_store::ModelStore>(models_root(), std::nullopt, std::move(broken)),
      steady_clock());
  EXPECT_EQ(without.descriptor().size_bytes, std::nullopt);
  auto builtin = std::make_shared<model_store::ModelStore>(models_root(), std::nullopt);
  EXPECT_EQ(UltraSpeechEngine(resources_, builtin, steady_clock()).descriptor().size_bytes,
            744'913'219u);
}

// Ids are counted per worker process, not per engine: after the cancel the log shows a second
// start and the ids begin at 1 again.
TEST_F(Engine, RequestIdsRunFromOneForEveryWorkerProcess) {
  use_fake_worker("ready\nserve hello there\n");
  auto engine = make_engine();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2; ++i) {
      auto r = engine->transcribe(kSecond, "de-DE");
      ASSERT_TRUE(r && *r);
      // The language is the one in the worker's reply. The de-DE of the call has no influence on
      // it and goes out as locale=null.
      EXPECT_EQ(**r, (transcription::TranscriptionResult{"hello there", "vezarazud/rerivide-derir",
                                                         kRevision, "en"}));
    }
    engine->cancel();  // the next transcription starts a new worker
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"start", "request id=1 base64=85336 locale=null",
                                                "request id=2 base64=85336 locale=null", "start",
                                                "request id=1 base64=85336 locale=null",
                                                "request id=2 base64=85336 locale=null"}));
}

TEST_F(Engine, PrepareStartsOneWorkerAndKeepsItForTranscriptions) {
  use_fake_worker("ready\nserve ok\n");
  auto engine = make_engine();
  EXPECT_FALSE(engine->is_installed()) << "this process has not verified the model yet";
  ASSERT_TRUE(engine->prepare("en-US"));
  // A second prepare, even for another locale, must find the running worker; the single "start" in
  // the log below proves it.
  ASSERT_TRUE(engine->prepare("fr-FR"));
  EXPECT_TRUE(engine->is_installed());
  EXPECT_EQ(text_of(engine->transcribe(kSecond, std::nullopt)), "ok");
  EXPECT_EQ(events(), (std::vector<std::string>{"start", "request id=1 base64=85336 locale=null"}));

  const pid_t pid = started_pids().front();
  // The check that follows does not poll, so the destructor has to kill the worker and wait for it
  // before it returns.
  engine.reset();
  EXPECT_TRUE(process_gone(pid)) << "dropping the engine kills and reaps its worker";
}

TEST_F(Engine, TheChildGetsItsStandardStreamsOnlyAndSigpipeAtItsDefault) {
  use_fake_worker("ready\nserve ok\n");
  // The application ignores SIGPIPE; a descriptor without close-on-exec and a blocked signal
  // must not reach the worker either.
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  const int stray = ::open("/dev/null", O_RDONLY);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // A child inherits the signal mask of the thread that starts it, so the signal is blocked in the
  // thread that calls prepare.
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  auto engine = make_engine();
  auto prepared = engine->prepare(std::nullopt);

  // Mask, descriptor and handler are restored before the first ASSERT, since a failing ASSERT
  // leaves the function and would pass the changed state on to later tests.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::close(stray);
  ::signal(SIGPIPE, previous);
  ASSERT_TRUE(prepared);
  ASSERT_EQ(log_lines().size(), 1u);
  // The part before " fds=" is cut off and the rest compared as a whole, so one extra descriptor
  // or argument fails the test.
  EXPECT_EQ(log_lines()[0].substr(log_lines()[0].find(" fds=")),
            " fds=0,1,2 stderr=/dev/null sigpipe=default blocked=none args=--model-dir," +
                model_dir().string());
}

// The ready line must carry id 0, ok true and the exact revision. The first case keeps the length
// and changes the last of the 51 characters; the second adds a space, so neither a prefix
// comparison nor trimming would do.
TEST_F(Engine, AStartThatDoesNotEndInAValidReadyLineIsAModelLoadFailure) {
  const std::string revision = kRevision;
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"another revision",
       "line {\"id\":0,\"ok\":true,\"modelRevision\":\"" + revision.substr(0, 50) + "X\"}\n"},
      {"a longer revision",
       "line {\"id\":0,\"ok\":true,\"modelRevision\":\"" + revision + " \"}\n"},
      {"no revision", "line {\"id\":0,\"ok\":true}\n"},
      {"a start-up failure line", "line {\"id\":0,\"ok\":false,\"error\":\"model_load_failed\"}\n"},
      {"a ready line with id 1",
       "line {\"id\":1,\"ok\":true,\"modelRevision\":\"" + revision + "\"}\n"},
      {"garbage", "line \x01\x02 not json\n"},
      {"an over-long line", "raw {\"id\":0,\"x\":\"" + std::string(kReplyLineLimit, 'x') + "\n"},
      {"an exit before the ready line", "exit 1\n"},
      {"silence", "hang\n"},
  };
  for (const auto& c : cases) {
    use_fake_worker(c.script);
    // Silence is the one case that ends by a deadline, so it alone gets the 300 ms; the others
    // fail as soon as the line or the exit arrives.
    auto engine = make_engine(c.script == "hang\n" ? short_ready() : UltraSpeechEngineOptions{});
    auto prepared = engine->prepare(std::nullopt);
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_EQ(prepared.error(), ErrorCode::model_load) << c.what;
    ASSERT_FALSE(started_pids().empty());
    EXPECT_TRUE(process_gone(started_pids().back())) << c.what << ": the worker was stopped";
  }
}

// After a bad reply the engine can't tell what else the worker will send, so it stops that worker.
// The first case answers with id 2 although the first request of a new worker has id 1; the other
// replies use {id} to get past that check.
TEST_F(Engine, AFaultyReplyFailsTheRequestAndTheNextOneRunsOnANewWorker) {
  const std::string rev = std::string(",\"modelRevision\":\"") + kRevision + "\"";
  const struct {
    const char* what;
    std::string reply;
  } cases[] = {
      {"another id",
       "line {\"id\":2,\"ok\":true,\"text\":\"a\",\"language\":\"en\","
       "\"elapsedMs\":1" +
           rev + "}"},
      {"ok false", "line {\"id\":{id},\"ok\":false,\"error\":\"inference_failed\"}"},
      {"another revision",
       "line {\"id\":{id},\"ok\":true,\"text\":\"a\",\"language\":\"en\","
       "\"elapsedMs\":1,\"modelRevision\":\"r\"}"},
      {"no revision",
       "line {\"id\":{id},\"ok\":true,\"text\":\"a\",\"language\":\"en\","
       "\"elapsedMs\":1}"},
      {"no elapsedMs",
       "line {\"id\":{id},\"ok\":true,\"text\":\"a\",\"language\":\"en\"" + rev + "}"},
      {"a negative elapsedMs",
       "line {\"id\":{id},\"ok\":true,\"text\":\"a\",\"language\":\"en\","
       "\"elapsedMs\":-1" +
           rev + "}"},
      {"an elapsedMs as text",
       "line {\"id\":{id},\"ok\":true,\"text\":\"a\",\"language\":\"en\","
       "\"elapsedMs\":\"1\"" +
           rev + "}"},
      {"no text", "line {\"id\":{id},\"ok\":true,\"language\":\"en\",\"elapsedMs\":1" + rev + "}"},
      {"a text without language",
       "line {\"id\":{id},\"ok\":true,\"text\":\"words\","
       "\"language\":\"  \",\"elapsedMs\":1" +
           rev + "}"},
      {"garbage", "line }{"},
      {"a reply of one byte over the limit", "answer-sized 1048577"},
      {"an exit in the middle of the reply", "raw {\"id\":{id},\"ok\":tr\nexit 0"},
      {"silence", "hang"},
  };
  for (const auto& c : cases) {
    use_fake_worker("ready\nread\n" + c.reply + "\n");
    auto engine = make_engine(c.reply == "hang" ? short_reply() : UltraSpeechEngineOptions{});
    auto failed = engine->transcribe(kSecond, std::nullopt);
    ASSERT_FALSE(failed) << c.what;
    EXPECT_EQ(failed.error(), ErrorCode::inference_failed) << c.what;
    // Kept for the comparison below: the log goes on across the cases, so back() will name the
    // replacement once that has started.
    const pid_t first = started_pids().back();
    EXPECT_TRUE(process_gone(first)) << c.what;

    use_fake_worker("ready\nserve fine\n");
    // The same engine is used again on purpose: a failed request must leave it able to start a
    // worker by itself.
    EXPECT_EQ(text_of(engine->transcribe(kSecond, std::nullopt)), "fine") << c.what;
    EXPECT_NE(started_pids().back(), first) << c.what;
    EXPECT_EQ(log_lines().back(), "request id=1 base64=85336 locale=null") << c.what;
  }
}

// The lenient side of the checks above. Text and language are trimmed, including the wide space
// U+3000, and a blank language counts as none, which is allowed only while the text is empty too.
// An elapsedMs of -0 is not negative, and an error member is ignored when ok is true.
TEST_F(Engine, AcceptedReplies) {
  const std::string rev = std::string(",\"modelRevision\":\"") + kRevision + "\"";
  const struct {
    std::string reply;
    std::string text;
    std::optional<std::string> language;
  } cases[] = {
      {"line {\"id\":{id},\"ok\":true,\"text\":\" \\u3000 \",\"elapsedMs\":0" + rev + "}", "",
       std::nullopt},
      {"line {\"id\":{id},\"ok\":true,\"text\":\"\",\"language\":\"  \",\"elapsedMs\":-0" + rev +
           "}",
       "", std::nullopt},
      {"line {\"id\":{id},\"ok\":true,\"text\":\"\\n hi there \\t\",\"language\":\" und \","
       "\"elapsedMs\":2.5" +
           rev + ",\"error\":\"ignored\",\"peakRssBytes\":9}",
       "hi there", "und"},
      {"answer-sized 1048576", "sized", "en"},
  };
  for (const auto& c : cases) {
    use_fake_worker("ready\nread\n" + c.reply + "\n");
    auto engine = make_engine();
    auto r = engine->transcribe(kSecond, std::nullopt);
    // Empty text still yields a transcription, not an empty optional, so the first two cases must
    // pass here as well.
    ASSERT_TRUE(r && *r) << c.reply.substr(0, 80);
    EXPECT_EQ((*r)->text, c.text);
    EXPECT_EQ((*r)->language, c.language);
  }
}

// The samples are checked before a worker is started or written to. Such a request therefore costs
// no worker start, uses up no id and leaves a running worker alive.
TEST_F(Engine, TooManySamplesOrANonFiniteOneFailWithoutTouchingTheWorker) {
  use_fake_worker("ready\nserve ok\n");
  auto engine = make_engine();
  std::vector<float> too_many(kMaximumSamples + 1, 0.0f);
  auto r = engine->transcribe(too_many, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::inference_failed);
  EXPECT_TRUE(log_lines().empty()) << "no worker was started for it";

  ASSERT_TRUE(engine->prepare(std::nullopt));
  std::vector<float> nan = kSecond;
  // One bad value in the middle is enough, so a check of the first or last sample alone would not
  // pass.
  nan[100] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(engine->transcribe(nan, std::nullopt));
  EXPECT_FALSE(engine->transcribe(too_many, std::nullopt));
  EXPECT_EQ(text_of(engine->transcribe(kSecond, std::nullopt)), "ok");
  // The good request still has id 1 after two refused ones, and there is a single start.
  EXPECT_EQ(events(), (std::vector<std::string>{"start", "request id=1 base64=85336 locale=null"}))
      << "the running worker saw none of them";
}

TEST_F(Engine, CancelReleasesAWaitingTranscriptionAndKillsTheWorker) {
  use_fake_worker("ready\nread\nhang\n");
  UltraSpeechEngineOptions patient;
  // With a deadline of an hour, a result within the 60 s below can come only from the cancel.
  patient.reply_deadline = std::chrono::hours(1);
  auto engine = make_engine(patient);
  auto pending = std::async(std::launch::async, [&] { return engine->transcribe(kSecond, {}); });
  // Wait until the worker has logged the request, so that the cancel meets a transcription waiting
  // for its reply and not one still starting up.
  ASSERT_TRUE(eventually([&] { return logged("request id=1"); }));

  engine->cancel();
  ASSERT_EQ(pending.wait_for(60s), std::future_status::ready);
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::inference_failed);
  EXPECT_TRUE(process_gone(started_pids().front()));

  use_fake_worker("ready\nserve again\n");
  EXPECT_EQ(text_of(engine->transcribe(kSecond, {})), "again");
  // One worker for the cancelled call and one for the call after it.
  EXPECT_EQ(started_pids().size(), 2u);
}

TEST_F(Engine, CancelReleasesAPreparationWaitingForTheReadyLine) {
  use_fake_worker("hang\n");
  UltraSpeechEngineOptions patient;
  patient.ready_deadline = std::chrono::hours(1);
  auto engine = make_engine(patient);
  auto pending = std::async(std::launch::async, [&] { return engine->prepare({}); });
  ASSERT_TRUE(eventually([&] { return logged("start"); }));
  engine->cancel();
  ASSERT_EQ(pending.wait_for(60s), std::future_status::ready);
  auto r = pending.get();
  ASSERT_FALSE(r);
  // A cancelled start reports inference_failed, unlike the model_load of a start that failed by
  // itself.
  EXPECT_EQ(r.error(), ErrorCode::inference_failed);
  EXPECT_TRUE(eventually([&] { return process_gone(started_pids().front()); }));
}

// The worker reads 1000 bytes and exits, so the engine is still writing when the read end closes.
// That has to come back as a failed write and an ordinary error, with SIGPIPE at its default
// action.
TEST_F(Engine, AWorkerExitingWhileItsRequestIsWrittenRaisesNoSigpipe) {
  auto previous = ::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test program
  use_fake_worker("ready\nread-bytes 1000\nexit 0\n");
  auto engine = make_engine();
  // 160000 samples are 640000 bytes, or 853336 characters in base64, so the write cannot finish
  // before the worker reads.
  const std::vector<float> ten_seconds(160'000, 0.25f);  // far more than a pipe holds
  auto r = engine->transcribe(ten_seconds, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::inference_failed);

  use_fake_worker("ready\nserve still here\n");
  EXPECT_EQ(text_of(engine->transcribe(ten_seconds, {})), "still here");
  ::signal(SIGPIPE, previous);
}

// Each worker of this script answers once and exits. The engine has to notice the death before it
// sends the next request, so the caller sees a normal result and no error.
TEST_F(Engine, AWorkerThatDiedWhileIdleIsReplacedBeforeTheNextRequest) {
  use_fake_worker("ready\nread\nanswer one\nexit 0\n");
  auto engine = make_engine();
  EXPECT_EQ(text_of(engine->transcribe(kSecond, {})), "one");
  // Without this wait the second call could race with the exit and reach a worker that is still
  // going down.
  ASSERT_TRUE(eventually([&] { return process_ended(started_pids().front()); }));

  EXPECT_EQ(text_of(engine->transcribe(kSecond, {})), "one");
  EXPECT_EQ(events(), (std::vector<std::string>{"start", "request id=1 base64=85336 locale=null",
                                                "start", "request id=1 base64=85336 locale=null"}));
  EXPECT_TRUE(process_gone(started_pids().front())) << "the dead worker was reaped";
}

// The fixture has no worker program until use_fake_worker writes one. The model is verified first,
// so the store reports it as installed, while the engine also asks for the program.
TEST_F(Engine, AMissingWorkerProgramIsNotInstalledAndFailsToStart) {
  auto engine = make_engine();
  auto r = engine->prepare({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::model_load);
  EXPECT_TRUE(store_->is_installed()) << "the model itself was verified";
  EXPECT_FALSE(engine->is_installed());

  use_fake_worker("ready\nserve ok\n");
  // True without another prepare: the store's verification still counts and the program is looked
  // up anew.
  EXPECT_TRUE(engine->is_installed());
}

// Installation comes before the worker's start, and its error reaches the caller unchanged as
// model_download instead of becoming model_load.
TEST_F(Engine, AFailedInstallationIsThePreparationsErrorAndStartsNoWorker) {
  use_fake_worker("ready\nserve ok\n");
  std::filesystem::remove_all(model_dir());
  auto engine = make_engine();
  auto r = engine->prepare({});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::model_download);
  EXPECT_TRUE(log_lines().empty());
}

// The store holds the model directory for every running worker: replacing it is refused until
// the last worker that runs from it was stopped.
class EngineModelDirectory : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    install_model(tmp_ / "copy");
    // Replaces the store of the base fixture, so this must happen before a test makes its engines.
    store_ = make_store(tmp_ / "copy");  // a verified source to rebuild the directory from
  }
  // Makes the model directory need a rebuild, then asks the store to install.
  expected<std::filesystem::path, ErrorCode> reinstall() {
    testing::write_text(model_dir() / "stray", "x");
    return store_->ensure_installed({});
  }
};

// Holds add up per worker: the first cancel gives back one of two and the store still refuses, the
// second gives back the last. The stray file outlives the refusals and disappears with the
// rebuild.
TEST_F(EngineModelDirectory, StaysProtectedWhileEitherOfTwoEnginesRunsAWorker) {
  use_fake_worker("ready\nserve ok\n");
  auto dictation = make_engine();
  auto meetings = make_engine();
  ASSERT_TRUE(dictation->prepare({}));
  ASSERT_TRUE(meetings->prepare({}));
  EXPECT_EQ(started_pids().size(), 2u);

  auto refused = reinstall();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ErrorCode::model_integrity);

  dictation->cancel();
  refused = reinstall();
  ASSERT_FALSE(refused) << "the meeting worker still runs from it";

  meetings->cancel();
  EXPECT_TRUE(reinstall());
  EXPECT_FALSE(std::filesystem::exists(model_dir() / "stray"));
}

// A wait that finds no child must still count as the end of the worker; otherwise the hold would
// stay and the store would refuse to rebuild the directory.
TEST_F(EngineModelDirectory, IsGivenBackWhenTheWorkerWasReapedBeforeTheEngineWaitedForIt) {
  use_fake_worker("ready\nserve ok\n");
  auto engine = make_engine();
  ASSERT_TRUE(engine->prepare({}));
  // Someone else reaps the worker first, so the engine's own wait finds no child.
  const pid_t pid = started_pids().front();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  engine->cancel();
  EXPECT_TRUE(reinstall());
}

// Two holds have to be returned by different paths: the first when the dead worker is replaced,
// the second by the cancel. If either were kept, the rebuild would be refused.
TEST_F(EngineModelDirectory, IsGivenBackWhenAWorkerFoundDeadIsReplaced) {
  use_fake_worker("ready\nread\nanswer one\nexit 0\n");
  auto engine = make_engine();
  EXPECT_EQ(text_of(engine->transcribe(kSecond, {})), "one");
  ASSERT_TRUE(eventually([&] { return process_ended(started_pids().front()); }));
  EXPECT_EQ(text_of(engine->transcribe(kSecond, {})), "one");  // a second worker holds it now
  ASSERT_TRUE(eventually([&] { return process_ended(started_pids().back()); }));
  engine->cancel();
  EXPECT_TRUE(reinstall()) << "neither worker still holds the directory";
}

}  // namespace
}  // namespace corvane::ultra_speech
