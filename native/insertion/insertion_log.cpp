#include "insertion/insertion_log.hpp"

#include <syslog.h>

#include <cstdio>
#include <string>

namespace corvane::native {
namespace {

void emit(const platform::Platform& services, const std::string& line) {
  if (services.log) {
    services.log(line);
    return;
  }
  syslog(LOG_INFO, "insertion: %s", line.c_str());
  // Where there is no system log to receive it, the line would be lost.
  std::fprintf(stderr, "insertion: %s\n", line.c_str());
}

}  // namespace

void log_stage(const platform::Platform& services, std::string_view stage, std::int32_t pid,
               std::int64_t status) {
  std::string line = "stage=";
  line += stage;
  line += " pid=" + std::to_string(pid) + " status=" + std::to_string(status);
  emit(services, line);
}

void log_read_failure(const platform::Platform& services, std::string_view attribute,
                      platform::AccessStatus status) {
  if (status == platform::AccessStatus::no_value || status == platform::AccessStatus::unsupported)
    return;
  std::string line = "AX read attribute=";
  line += attribute;
  line += " status=" + std::to_string(static_cast<std::int32_t>(status));
  emit(services, line);
}

}  // namespace corvane::native
