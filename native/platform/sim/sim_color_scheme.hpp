// A colour scheme for tests: records every choice applied. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "platform/color_scheme.hpp"

namespace corvane::platform {

class SimColorScheme : public ColorScheme {
 public:
  void apply(ColorSchemeChoice choice) override {
    std::lock_guard lock(mutex_);
    applied_.push_back(choice);
  }
  std::vector<ColorSchemeChoice> applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ColorSchemeChoice> applied_;
};

}  // namespace corvane::platform
