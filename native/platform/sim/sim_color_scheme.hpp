// A colour scheme for tests: records every choice applied. Thread-safe.
#pragma once

#include <vector>

#include "base/mutex.hpp"
#include "platform/color_scheme.hpp"

namespace corvane::platform {

class SimColorScheme : public ColorScheme {
 public:
  void apply(ColorSchemeChoice choice) override {
    MutexLock lock(mutex_);
    applied_.push_back(choice);
  }
  std::vector<ColorSchemeChoice> applied() const {
    MutexLock lock(mutex_);
    return applied_;
  }

 private:
  mutable Mutex mutex_;
  std::vector<ColorSchemeChoice> applied_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
