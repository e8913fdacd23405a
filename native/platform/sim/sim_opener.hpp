// An opener for tests: records every address it is asked to open and answers a handler that
// exited with status 0, or one that exited otherwise, or the error the test set (a handler
// program that cannot be started). Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace corvane::platform {

class SimOpener : public Opener {
 public:
  expected<bool, std::error_code> open(std::string_view address) override;

  // From now on every open fails with `error` (none: succeeds again). Failed opens are recorded
  // too.
  void fail_with(std::optional<std::error_code> error);
  // From now on the handler exits with a status other than 0 (false: with 0 again).
  void exit_unsuccessfully(bool unsuccessful);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::error_code> error_;
  bool unsuccessful_ = false;
  std::vector<std::string> opened_;
};

}  // namespace corvane::platform
