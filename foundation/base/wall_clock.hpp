// Calendar time (milliseconds since the Unix epoch), with a clock that tests set by hand.
//
// Records that carry the time they were written (a note's updated_at) read it here rather than
// from the monotonic Clock, which has no fixed origin. The system clock may be set back, so
// values are not monotonic. All methods are safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace corvane {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Whole milliseconds since 1970-01-01T00:00:00Z, rounded down; 0 for a time before then.
  virtual std::int64_t now_unix_ms() = 0;
};

// The process's real calendar clock (CLOCK_REALTIME).
WallClock& system_wall_clock();

// Whole milliseconds of `t` since the epoch, rounded down; 0 before the epoch.
std::int64_t unix_ms(std::chrono::system_clock::time_point t);

// A clock that answers what a test set; starts at 0.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::int64_t unix_ms = 0) : now_(unix_ms) {}
  ManualWallClock(const ManualWallClock&) = delete;
  ManualWallClock& operator=(const ManualWallClock&) = delete;

  std::int64_t now_unix_ms() override { return now_.load(); }
  void set(std::int64_t unix_ms) { now_.store(unix_ms); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace corvane
