// An opener for tests: records every pane it is asked to open and answers success, or the
// failure the test set. Thread-safe.
#pragma once

#include <optional>
#include <vector>

#include "base/mutex.hpp"
#include "platform/opener.hpp"

namespace corvane::platform {

class SimOpener : public Opener {
 public:
  expected<void, SettingsFailure> open_settings(SettingsPane pane) override;

  // From now on every open fails with `failure` (none: succeeds again). Failed opens are
  // recorded too.
  void fail_with(std::optional<SettingsFailure> failure);
  std::vector<SettingsPane> opened() const;

 private:
  mutable Mutex mutex_;
  std::optional<SettingsFailure> failure_ GUARDED_BY(mutex_);
  std::vector<SettingsPane> opened_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
