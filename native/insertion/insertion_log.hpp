// Diagnostic lines of the insertion engine: "stage=NAME pid=PID status=STATUS" for each step it
// takes, and "AX read attribute=NAME status=STATUS" for attribute reads that failed for another
// reason than a missing value or attribute. They go to the installed log sink, or else to the
// system log under the category "insertion" and to standard error (the step lines only where the
// timing switch, base/timing_switch.hpp, is on). Safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/desktop.hpp"
#include "platform/platform.hpp"

namespace corvane::native {

void log_stage(const platform::Platform& services, std::string_view stage, std::int32_t pid,
               std::int64_t status);

// Logs a failed read of `attribute` unless its status only says that there is no such value.
void log_read_failure(const platform::Platform& services, std::string_view attribute,
                      platform::AccessStatus status);

// The value of a read, logging its failure; nothing when it failed.
template <class T>
std::optional<T> logged_read(const platform::Platform& services, std::string_view attribute,
                             platform::AccessResult<T> result) {
  if (result) return std::move(*result);
  log_read_failure(services, attribute, result.error());
  return std::nullopt;
}

}  // namespace corvane::native
