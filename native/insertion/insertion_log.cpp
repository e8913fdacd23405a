#include "insertion/insertion_log.hpp"

#include <syslog.h>

#include <cstdio>
#include <string>

#include "base/timing_switch.hpp"

namespace corvane::native {
namespace {

// `to_stderr`: also on standard error, for a system without a system log to receive the line.
void emit(const platform::Platform& services, const std::string& line, bool to_stderr) {
  if (services.log) {
    services.log(line);
    return;
  }
  syslog(LOG_INFO, "insertion: %s", line.c_str());
  if (to_stderr) std::fprintf(stderr, "insertion: %s\n", line.c_str());
}

}  // namespace

void log_stage(const platform::Platform& services, std::string_view stage, std::int32_t pid,
               std::int64_t status) {
  std::string line = "stage=";
  line += stage;
  line += " pid=" + std::to_string(pid) + " status=" + std::to_string(status);
  // A dictation takes some ten steps: measuring lines, on the terminal only when asked for.
  emit(services, line, timing_switch_on());
}

void log_read_failure(const platform::Platform& services, std::string_view attribute,
                      platform::AccessStatus status) {
  if (status == platform::AccessStatus::no_value || status == platform::AccessStatus::unsupported)
    return;
  std::string line = "AX read attribute=";
  line += attribute;
  line += " status=" + std::to_string(static_cast<std::int32_t>(status));
  emit(services, line, true);
}

}  // namespace corvane::native
