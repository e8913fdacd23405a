// Pins the process's local time zone (TZ) for the length of a scope and restores the previous
// setting afterwards. SQLite's 'localtime' and the C library read it; tests of local calendar
// days use it. Not thread-safe: the environment is process-wide.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace corvane::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace corvane::testing
