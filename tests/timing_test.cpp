/*
 * Each case forks a child that sets or clears CORVANE_TIMINGS, runs a small body of spans and
 * sends its standard error through a pipe to the parent. The parent collects that text, cuts it
 * into lines and checks them against one pattern. Because the switch is settled at its first use
 * and kept for the process, the variable has to be in place before the body opens a span.
 */
#include "timing.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/threads.hpp"

namespace corvane::timing {
namespace {

// The switch is worked out once per process, so every case runs in a child process of its own
// with standard error going to a pipe. The parent never opens a span itself.
std::string run_in_child(const char* timings_value, void (*body)()) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDERR_FILENO);
    // A null value removes the variable, so one inherited from the shell that runs the tests
    // cannot switch the output on.
    if (timings_value) {
      ::setenv("CORVANE_TIMINGS", timings_value, 1);
    } else {
      ::unsetenv("CORVANE_TIMINGS");
    }
    // The child leaves through _exit, which skips exit handlers and does not flush stdio buffers
    // copied from the parent, so test output is not printed twice.
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading stops when read returns 0, which happens only once every copy of the write end is
  // closed; that is why the parent has closed its own.
  std::string out;
  char buf[1024];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // Waiting comes after the pipe is drained. The thread case writes 800 lines of about 100 bytes,
  // more than a usual pipe buffer holds, and would block for ever if the parent waited first.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

// Splits "a\nb\n" into "a" and "b". A last piece without a newline fails the test and is dropped.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "unterminated line";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void one_stage() {
  Span span("capture_start");
  ::usleep(2000);
}

// Groups 1 to 5 are stage, event, timestamp, elapsed time and thread number. regex_match needs the
// whole line to fit, so two lines mixed into one fail.
const std::regex kLine(
    R"(\[corvane-timing\] stage=([a-z_]+) event=(start|end) timestamp_us=(0|[1-9][0-9]*) )"
    R"(elapsed_us=(0|[1-9][0-9]*) thread=ThreadId\(([1-9][0-9]*)\))");

TEST(Timing, WritesAStartAndAnEndLineWhenTheSwitchIsExactlyOne) {
  auto lines = lines_of(run_in_child("1", one_stage));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch start, end;
  ASSERT_TRUE(std::regex_match(lines[0], start, kLine)) << lines[0];
  ASSERT_TRUE(std::regex_match(lines[1], end, kLine)) << lines[1];
  EXPECT_EQ(start[1], "capture_start");
  EXPECT_EQ(start[2], "start");
  EXPECT_EQ(start[4], "0");
  EXPECT_EQ(end[1], "capture_start");
  EXPECT_EQ(end[2], "end");
  EXPECT_GE(std::stoull(end[4]), 2000u);
  EXPECT_EQ(start[5], end[5]);
  std::uint64_t t0 = std::stoull(start[3]), t1 = std::stoull(end[3]);
  EXPECT_GT(t0, 1'600'000'000'000'000u);  // microseconds, not seconds or nanoseconds
  EXPECT_GE(t1, t0);
}

TEST(Timing, AnyOtherValueOrNoVariableWritesNothing) {
  for (const char* value : {static_cast<const char*>(nullptr), "01", "", "true", "1 ", " 1", "2"}) {
    EXPECT_EQ(run_in_child(value, one_stage), "") << (value ? value : "(unset)");
  }
}

// The first stage runs with the variable unset and settles the switch as off.
TEST(Timing, SwitchIsReadOnceAndLaterChangesDoNothing) {
  auto out = run_in_child(nullptr, [] {
    one_stage();
    ::setenv("CORVANE_TIMINGS", "1", 1);
    one_stage();
  });
  EXPECT_EQ(out, "");
}

// Leaving by the exception ends the outer span during unwinding, after the inner ones. The
// finished span is destroyed then too, and must not write a second end line.
TEST(Timing, EndLineIsWrittenOnEveryExitPathAndSpansNest) {
  auto out = run_in_child("1", [] {
    try {
      Span outer("transcription");
      { Span inner("worker_load"); }
      Span early("asset_verification");
      early.finish();
      throw std::runtime_error("stage failed");
    } catch (const std::runtime_error&) {
    }
    TimingSpan plain = start_timing_span("persistence");
    finish_timing_span(plain);
  });
  std::vector<std::string> seen;
  for (const auto& line : lines_of(out)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    seen.push_back(m[1].str() + ":" + m[2].str());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"transcription:start", "worker_load:start",
                                            "worker_load:end", "asset_verification:start",
                                            "asset_verification:end", "transcription:end",
                                            "persistence:start", "persistence:end"}));
}

// The vector's destruction joins the threads before the child exits, so all lines are written.
TEST(Timing, LinesOfThreadsCarryTheirOwnNumbersAndNeverMix) {
  auto out = run_in_child("1", [] {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 8; ++i) {
      workers.emplace_back([] {
        for (int k = 0; k < 50; ++k) Span span("correction");
      });
    }
  });
  auto lines = lines_of(out);
  EXPECT_EQ(lines.size(), 8u * 50u * 2u);
  std::set<std::string> threads;
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    threads.insert(m[5]);
  }
  EXPECT_EQ(threads.size(), 8u);
}

}  // namespace
}  // namespace corvane::timing
