// Opening addresses by starting one handler program directly (no shell, no search path).
//
// The child gets the address as its only argument, the application's standard streams and
// environment, no other descriptor (everything from 3 up is closed in the child), the default
// SIGPIPE disposition and an empty signal mask.
#pragma once

#include <filesystem>

#include "platform/opener.hpp"

namespace corvane::platform {

class ProgramOpener : public Opener {
 public:
  explicit ProgramOpener(std::filesystem::path program = "/usr/bin/xdg-open")
      : program_(std::move(program)) {}

  expected<bool, std::error_code> open(std::string_view address) override;

 private:
  std::filesystem::path program_;
};

}  // namespace corvane::platform
