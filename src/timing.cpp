#include "timing.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/threads.hpp"
#include "base/timing_switch.hpp"

namespace corvane::timing {
namespace {

// The span clock must not advance while the machine sleeps, so that a dictation interrupted by
// a suspend does not report the sleep as stage time. CLOCK_UPTIME_RAW, which has exactly that
// property, is macOS's; on Linux CLOCK_MONOTONIC likewise stops during suspend (unlike
// CLOCK_BOOTTIME), so it stands in for the uptime clock here.
std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

// Wall-clock microseconds since the Unix epoch, 0 when the clock reads earlier than that.
std::uint64_t wall_clock_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1'000u;
}

void append_number(std::string& out, std::uint64_t v) {
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  out.append(tmp, r.ptr);
}

}  // namespace

bool timing_enabled() { return timing_switch_on(); }

void write_timing_line(std::string_view stage, std::string_view event, std::uint64_t elapsed_us) {
  std::string line;
  line.reserve(128);
  line += "[corvane-timing] stage=";
  line += stage;
  line += " event=";
  line += event;
  line += " timestamp_us=";
  append_number(line, wall_clock_us());
  line += " elapsed_us=";
  append_number(line, elapsed_us);
  line += " thread=ThreadId(";
  append_number(line, threads::current_thread_number());
  line += ")\n";
  // One write(2) per line, under the standard-error stream's lock so that it never lands in the
  // middle of another diagnostic written through stdio. The loop only continues a line that a
  // signal cut short; a failure drops the line.
  flockfile(stderr);
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  funlockfile(stderr);
}

TimingSpan start_timing_span(std::string_view stage) {
  if (!timing_enabled()) return TimingSpan{stage, std::nullopt};
  TimingSpan span{stage, monotonic_ns()};
  write_timing_line(stage, "start", 0);
  return span;
}

void finish_timing_span(const TimingSpan& span) {
  if (!span.start_ns) return;
  std::uint64_t now = monotonic_ns();
  std::uint64_t elapsed_ns = now > *span.start_ns ? now - *span.start_ns : 0;
  write_timing_line(span.stage, "end", elapsed_ns / 1'000u);
}

}  // namespace corvane::timing
