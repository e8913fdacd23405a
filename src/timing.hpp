// The stage timing log: one line on standard error at the start and at the end of each main
// stage of a dictation, for measuring where its time goes.
//
// The lines are written only where the timing switch (base/timing_switch.hpp: CORVANE_TIMINGS
// exactly "1") is on; it is worked out once and never again for the life of the process. With the
// switch off, opening and closing a span costs one check and nothing else.
// A line reads
//   [corvane-timing] stage=<stage> event=start|end timestamp_us=<wall clock> elapsed_us=<n>
//   thread=ThreadId(<n>)
// on one line, written with one write(2) so that lines of different threads never mix.
// Every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::timing {

// A stage's open span. `stage` must outlive the span (stage names are fixed texts).
struct TimingSpan {
  std::string_view stage;
  // The start instant on the monotonic clock in nanoseconds; none when timing is off.
  std::optional<std::uint64_t> start_ns;
};

// Works out the switch on first use; later calls answer the same.
bool timing_enabled();
// Opens a span; when timing is on, takes the start instant and writes the "start" line.
TimingSpan start_timing_span(std::string_view stage);
// Writes the "end" line with the elapsed microseconds when the span holds a start instant.
void finish_timing_span(const TimingSpan& span);
// Writes one line for `stage` and `event` with `elapsed_us` and the current wall-clock time.
void write_timing_line(std::string_view stage, std::string_view event, std::uint64_t elapsed_us);

// A span that is finished exactly once: by finish(), or else when it goes out of scope, so a
// stage writes its end line on every exit path, failures and exceptions included.
class Span {
 public:
  explicit Span(std::string_view stage) : span_(start_timing_span(stage)) {}
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  ~Span() { finish(); }
  void finish() {
    if (!finished_) {
      finished_ = true;
      finish_timing_span(span_);
    }
  }

 private:
  TimingSpan span_;
  bool finished_ = false;
};

}  // namespace corvane::timing
