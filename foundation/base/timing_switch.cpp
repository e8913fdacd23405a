/*
 * Reads the environment once, in a static's thread-safe initialisation, and returns that stored
 * answer afterwards.
 */
#include "base/timing_switch.hpp"

#include <cstdlib>
#include <cstring>

namespace corvane {

bool timing_switch_on() {
  static const bool on = [] {
    const char* value = std::getenv("CORVANE_TIMINGS");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return on;
}

}  // namespace corvane
