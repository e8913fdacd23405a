// The shell's updater commands over the scripted updater: handles, their release, the progress
// events to the calling window and the answers of failures.
#include "platform/updater_commands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/mutex.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_updater.hpp"

namespace corvane::platform {
namespace {

// Sends the updater commands by name and JSON text, with a scripted updater behind them, and
// compares the JSON answers and the events emitted. In the fixture, call() speaks for the window
// "hub" and waits for the answer, while the emit callback appends each event to sent_ under
// mutex_, and sent() reads it back as a copy. A check has to come before an install, because the
// install names its offer only by the rid the check answered. Numbers start at 1 in each test,
// since each gets a new commands object.
struct Sent {
  std::string label;
  std::string event;
  std::string payload;
  bool operator==(const Sent&) const = default;
};

class UpdaterCommandsTest : public ::testing::Test {
 protected:
  // The reply shares ownership of the answer, so a delivery made after this function has returned
  // still writes to a live object.
  sim::SimAnswer call(std::string_view name, std::string_view args) {
    auto answer = std::make_shared<sim::SimCall>();
    auto reply = std::make_shared<Reply>([answer](bool ok, std::string json) {
      answer->deliver({ok, std::move(json)});
    });
    // True from handle() says only that the name was taken; success or failure arrives through the
    // reply.
    EXPECT_TRUE(commands_.handle("hub", name, args, reply)) << name;
    // Gives up the test's own reference, so during the wait the reply lives only if the command
    // kept it.
    reply.reset();
    auto got = answer->wait();
    EXPECT_TRUE(got) << name << " did not answer";
    // A missing answer becomes a failed one, so the caller's checks go on without reading an empty
    // optional.
    return got.value_or(sim::SimAnswer{false, "no answer"});
  }

  std::vector<Sent> sent() {
    MutexLock lock(mutex_);
    return sent_;
  }

  UpdateOffer offer_{"0.3.0", "Faster", "2026-12-01T00:00:00Z", "https://h/p", "sig", std::nullopt};
  std::shared_ptr<SimUpdater> updater_ = std::make_shared<SimUpdater>();
  Mutex mutex_;
  std::vector<Sent> sent_ GUARDED_BY(mutex_);
  // Declared last, so it is built after updater_ and destroyed before mutex_ and sent_, both of
  // which its callback uses.
  UpdaterCommands commands_{updater_, [this](const std::string& label, std::string_view event,
                                             const std::string& payload) {
                              MutexLock lock(mutex_);
                              sent_.push_back({label, std::string(event), payload});
                            }};
};

TEST_F(UpdaterCommandsTest, ACheckGivesAHandleThatInstallsWithProgressToTheCallingWindow) {
  // With no offer scripted the check succeeds with null and uses up no number: the next check
  // still gets rid 1.
  EXPECT_EQ(call("updater.check", R"({"timeout":15000})").json, "null");
  updater_->set_check_answer(std::optional<UpdateOffer>(offer_));
  sim::SimAnswer checked = call("updater.check", R"({"timeout":15000})");
  ASSERT_TRUE(checked.ok) << checked.json;
  EXPECT_EQ(checked.json,
            R"({"rid":1,"version":"0.3.0","notes":"Faster","pub_date":"2026-12-01T00:00:00Z"})");

  // A total of 300 in chunks of 100 and 200 gives four events. Each chunk_bytes is that chunk's
  // own size, so the last one says 200 and not 300.
  updater_->set_download({std::uint64_t{300}, {100, 200}, std::nullopt});
  sim::SimAnswer installed = call("updater.download_and_install", R"({"rid":1})");
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json, "null");
  const std::string event(kUpdaterDownloadEvent);
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"hub", event, R"({"rid":1,"status":"started","total_bytes":300})"},
                        {"hub", event, R"({"rid":1,"status":"progress","chunk_bytes":100})"},
                        {"hub", event, R"({"rid":1,"status":"progress","chunk_bytes":200})"},
                        {"hub", event, R"({"rid":1,"status":"finished"})"},
                    }));
  // The page sent back only the rid, so the full offer must have been kept under it.
  EXPECT_EQ(updater_->installed(), std::vector<UpdateOffer>{offer_});
}

TEST_F(UpdaterCommandsTest, AReleasedOrUnknownHandleInstallsNothing) {
  updater_->set_check_answer(std::optional<UpdateOffer>(offer_));
  ASSERT_TRUE(call("updater.check", "{}").ok);
  EXPECT_TRUE(call("resources.close", R"({"rid":1})").ok);
  // In turn a released rid, one never given out, a missing one and text that is no JSON; all get
  // the same sentence.
  for (const char* args : {R"({"rid":1})", R"({"rid":7})", R"({})", "not json"}) {
    sim::SimAnswer answer = call("updater.download_and_install", args);
    EXPECT_FALSE(answer.ok) << args;
    EXPECT_EQ(answer.json, R"("no update handle with this rid")");
  }
  EXPECT_FALSE(call("resources.close", R"({"rid":1})").ok) << "closed twice";
  EXPECT_TRUE(updater_->installed().empty());
  // A second check gives a new handle, never an old number.
  EXPECT_NE(call("updater.check", "{}").json.find(R"("rid":2)"), std::string::npos);
}

TEST_F(UpdaterCommandsTest, FailuresAnswerTheUpdatersSentence) {
  updater_->set_check_answer(unexpected(UpdaterError{"the update server cannot be reached"}));
  sim::SimAnswer check = call("updater.check", "{}");
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.json, R"("the update server cannot be reached")");
  // A timeout that is not a number fails the command.
  EXPECT_FALSE(call("updater.check", R"({"timeout":"soon"})").ok);

  updater_->set_check_answer(std::optional<UpdateOffer>(offer_));
  ASSERT_TRUE(call("updater.check", "{}").ok);
  updater_->set_download({std::nullopt, {10}, UpdaterError{"the package is refused"}});
  // Rid 1 is valid here because the two failed checks above took no number.
  sim::SimAnswer install = call("updater.download_and_install", R"({"rid":1})");
  EXPECT_FALSE(install.ok);
  EXPECT_EQ(install.json, R"("the package is refused")");
  // An unknown total is written as null; the key is not left out.
  EXPECT_EQ(sent().front().payload, R"({"rid":1,"status":"started","total_bytes":null})");
  EXPECT_NE(sent().back().payload.find("progress"), std::string::npos) << "no finished event";
}

// A build that names no update source has no updater: both calls answer the code the page
// tells apart from a failure, at once.
TEST(UpdaterCommandsWithoutUpdater, AnswerThatUpdatesAreNotSetUp) {
  std::vector<std::string> emitted;
  UpdaterCommands commands(nullptr, [&](const std::string&, std::string_view event,
                                        const std::string&) { emitted.emplace_back(event); });
  for (const char* name : {"updater.check", "updater.download_and_install"}) {
    SCOPED_TRACE(name);
    // The reply writes to this local by reference, so it must be called before the loop step ends,
    // as the check after handle() demands.
    std::optional<sim::SimAnswer> answer;
    auto reply = std::make_shared<Reply>([&](bool ok, std::string json) {
      answer = sim::SimAnswer{ok, std::move(json)};
    });
    ASSERT_TRUE(commands.handle("hub", name, R"({"rid":1})", reply));
    ASSERT_TRUE(answer) << "no answer at once";
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json, R"("not_set_up")");
  }
  EXPECT_TRUE(emitted.empty());
}

TEST_F(UpdaterCommandsTest, OtherCommandsAreNotTaken) {
  auto reply = std::make_shared<Reply>([](bool, std::string) {});
  // "updater.download" is the beginning of a known name, so a match on the prefix alone would be
  // caught here.
  for (const char* name : {"updater.download", "updater.install", "process.restart"}) {
    EXPECT_FALSE(commands_.handle("hub", name, "{}", reply)) << name;
  }
}

}  // namespace
}  // namespace corvane::platform
