// An opener for tests: records every pane it is asked to open and answers a window opened (or
// what the test set), or the failure the test set. Thread-safe.
#pragma once

#include <optional>
#include <vector>

#include "base/mutex.hpp"
#include "platform/opener.hpp"

namespace corvane::platform {

class SimOpener : public Opener {
 public:
  expected<SettingsOpened, SettingsError> open_settings(SettingsPane pane) override;

  // From now on every open fails with `failure` (none: succeeds again). Failed opens are
  // recorded too.
  void fail_with(std::optional<SettingsFailure> failure);
  // From now on every successful open answers `opened`.
  void answer(SettingsOpened opened);
  std::vector<SettingsPane> opened() const;

 private:
  mutable Mutex mutex_;
  std::optional<SettingsFailure> failure_ GUARDED_BY(mutex_);
  SettingsOpened answer_ GUARDED_BY(mutex_) = SettingsOpened::window;
  std::vector<SettingsPane> opened_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
