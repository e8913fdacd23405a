// How calls are matched, where bodies run and that every taken call is answered exactly once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "base/threads.hpp"
#include "bindings/command_binding.hpp"
#include "bindings_world.hpp"

namespace corvane::bindings {
// The probe bodies answer plain integers, which no real command does.
template <>
inline constexpr std::string_view kBoundaryName<int> = "integer";
}  // namespace corvane::bindings

namespace corvane::bindings::testing {
namespace {

// Covers the way from a command name to its one answer: matching the name, obtaining the
// arguments, running the body on the right thread and writing the result. Most tests build a row
// from a lambda and pass it to run, which skips the lookup in the table; the test of names uses
// start and call, which go through it. A SimCall receives the answer, and waiting on it with zero
// time shows that a call was answered before it returned.
class Dispatch : public BindingsWorld {
 protected:
  // Runs a row made for the test, as invoke_handler would.
  std::shared_ptr<SimCall> run(const CommandRow& row, std::string arguments = "{}",
                               std::optional<std::string> window = "hub") {
    // The call is shared with the reply, so an asynchronous row can still answer after this method
    // has returned.
    auto call = std::make_shared<SimCall>();
    row.handle(app, Invocation{std::move(window), std::string(row.name), std::move(arguments),
                               reply_into(call)});
    return call;
  }
  static SimAnswer answer_of(const std::shared_ptr<SimCall>& call) {
    // The long wait is only an upper bound for work on other threads. Without an answer the check
    // fails and a default answer is returned, so the caller never reads an empty optional.
    auto answer = call->wait(30s);
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(SimAnswer{});
  }
};

TEST_F(Dispatch, NamesAreMatchedExactly) {
  add_repository();
  // The variants differ by case, by a space at either end, or by one letter too few or too many;
  // the empty name is included as well.
  for (const char* name : {"Get_history_stats", "get_history_stats ", " get_history_stats",
                           "get_history_stat", "get_history_statss", "GET_HISTORY_STATS", ""}) {
    auto started = start(name);
    EXPECT_FALSE(started.taken) << name;
    // Released without an answer from the handler: the shell's reply says so when it goes.
    EXPECT_EQ(started.call->wait(0ms), error(R"("command ended without an answer")")) << name;
  }
  EXPECT_TRUE(start("get_history_stats").taken);
  // Here the untaken name becomes a "not found" error, which the helper start leaves out.
  EXPECT_EQ(call("get_history_statz"), error(R"("Command get_history_statz not found")"));
}

TEST_F(Dispatch, ASynchronousBodyRunsInsideTheCallOnTheCallingThread) {
  std::thread::id ran_on;
  auto row = sync_command(
      "probe",
      [&](const std::string& text) {
        ran_on = std::this_thread::get_id();
        return text + "!";
      },
      Arg<std::string>{"text"});
  auto call = run(row, R"({"text":"hi"})");
  // Zero waiting time: a synchronous row must have answered before run returned.
  EXPECT_EQ(call->wait(0ms), ok(R"("hi!")"));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(Dispatch, AnAsynchronousCallObtainsItsArgumentsOnAWorkerAndRunsItsBodyOnThePool) {
  std::string obtained_on, body_on;
  // A minimal extractor. obtain yields the held value or an error text, and use then turns that
  // value into the body's argument. Noting the thread's name in obtain shows where the arguments
  // are read.
  struct Probe {
    std::string* seen;
    using Held = int;
    expected<Held, std::string> obtain(CallArguments&) const {
      *seen = threads::current_thread_name();
      return 1;
    }
    // The body's argument is a reference into the held value, so that value has to live until the
    // body has finished.
    static int& use(Held& h) { return h; }
  };
  auto row = CommandRow(async_command(
      "probe",
      [&](int) -> expected<void, ErrorCode> {
        body_on = threads::current_thread_name();
        return {};
      },
      Probe{&obtained_on}));
  // Waiting for the answer comes first, because the two names are written on other threads and may
  // be read only after that.
  EXPECT_EQ(answer_of(run(row)), ok("null"));
  EXPECT_TRUE(obtained_on.starts_with("test-rt-")) << obtained_on;
  EXPECT_TRUE(body_on.starts_with("test-pool-")) << body_on;
}

TEST_F(Dispatch, ABodyThatThrowsIsStillAnswered) {
  // The return type is spelled out because a lambda that only throws would otherwise be taken to
  // return void.
  auto throwing = [](const std::string&) -> expected<std::string, ErrorCode> {
    throw std::runtime_error("body failure");
  };
  const CommandRow sync_row = sync_command("probe", throwing, Arg<std::string>{"text"});
  const CommandRow async_row = async_command("probe", throwing, Arg<std::string>{"text"});
  // The handler given to on_exception replaces the usual "busy" and may even turn the exception
  // into a success.
  const CommandRow async_with_own_answer =
      async_command("probe", throwing, Arg<std::string>{"text"}).on_exception([] {
        return Answer::success("[]");
      });
  struct Case {
    const CommandRow* row;
    SimAnswer answer;
  };
  for (const Case& c : {Case{&sync_row, error(R"("busy")")}, Case{&async_row, error(R"("busy")")},
                        Case{&async_with_own_answer, ok("[]")}}) {
    EXPECT_EQ(answer_of(run(*c.row, R"({"text":"x"})")), c.answer);
  }
}

TEST_F(Dispatch, ACallThatTheRuntimeRefusesIsAnsweredBusyOnce) {
  auto row = CommandRow(async_command("probe", [] { return 1; }));
  // Shut down before the call, so the runtime cannot take the work. The answer must then be there
  // at once, hence the zero wait below.
  runtime.shutdown();
  EXPECT_EQ(run(row)->wait(0ms), error(R"("busy")"));
}

TEST_F(Dispatch, TheFirstArgumentThatFailsEndsTheCallAndTheBodyDoesNotRun) {
  bool ran = false;
  auto row = sync_command(
      "probe",
      [&](store::Repository&, const std::string&, std::uint32_t) {
        ran = true;
        return 0;
      },
      Service<store::Repository>{"repository"}, Arg<std::string>{"query"},
      Arg<std::uint32_t>{"limit"});
  // All three arguments are wrong here: no repository, no query and a negative limit. Only the
  // first in the row's order is reported, and each later call repairs one more, so the error moves
  // on from repository to query to limit.
  EXPECT_EQ(answer_of(run(row, R"({"limit":-1})")),
            error(R"("state not managed for field `repository` on command `probe`. You must call )"
                  R"(`.manage()` before using this command")"));
  add_repository();
  EXPECT_EQ(answer_of(run(row, R"({"limit":-1})")),
            error(R"("invalid args `query` for command `probe`: command probe missing required )"
                  R"(key query")"));
  EXPECT_EQ(answer_of(run(row, R"({"query":"a","limit":-1})")),
            error(R"("invalid args `limit` for command `probe`: invalid value: integer `-1`, )"
                  R"(expected u32")"));
  EXPECT_FALSE(ran);
  // The same row with valid arguments runs its body, which shows that the flag stayed false above
  // because of the errors.
  EXPECT_EQ(answer_of(run(row, R"({"query":"a","limit":1})")), ok("0"));
  EXPECT_TRUE(ran);
}

TEST_F(Dispatch, ResultsErrorsAndOutsideBytesAreWrittenByTheOneWriter) {
  struct Case {
    CommandRow row;
    SimAnswer answer;
  };
  // The large number is the highest unsigned 64-bit value and must keep every digit. In the last
  // case the byte FF is not valid UTF-8 and becomes EF BF BD, while the quote after it is escaped.
  const Case cases[] = {
      {sync_command("probe", [] {}), ok("null")},
      {sync_command("probe", [] { return expected<void, ErrorCode>(); }), ok("null")},
      {sync_command("probe",
                    [] { return expected<int, ErrorCode>(unexpected(ErrorCode::disk_full)); }),
       error(R"("disk_full")")},
      {sync_command("probe", [] { return std::optional<std::string>(); }), ok("null")},
      {sync_command("probe", [] { return std::vector<std::uint64_t>{18446744073709551615u}; }),
       ok("[18446744073709551615]")},
      {sync_command("probe", [] { return std::string("name \xFF\"end"); }),
       ok("\"name \xEF\xBF\xBD\\\"end\"")},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_of(run(c.row)), c.answer);
}

}  // namespace
}  // namespace corvane::bindings::testing
