/*
 * Converts system clock readings to epoch milliseconds, through one shared clock built on first
 * use.
 */
#include "base/wall_clock.hpp"

namespace corvane {
namespace {

class SystemWallClock final : public WallClock {
 public:
  std::int64_t now_unix_ms() override { return unix_ms(std::chrono::system_clock::now()); }
};

}  // namespace

WallClock& system_wall_clock() {
  static SystemWallClock clock;
  return clock;
}

std::int64_t unix_ms(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // The cast below truncates toward zero, which rounds down only when the count is not negative.
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace corvane
