/*
 * Derives paths from /proc/self/exe and environment variables, without checking that the result
 * exists.
 */
#include "platform/linux/program_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace corvane::platform {
namespace {

// An unset, empty or relative value counts as missing, so xdg_data_home moves on to HOME instead
// of using a path that depends on the working directory.
std::optional<std::filesystem::path> absolute_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path executable_path() {
  std::error_code ec;
  // The error_code overload reports a failed read without throwing; the resulting empty path also
  // makes resources_beside_executable answer empty.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe;
}

std::filesystem::path resources_beside_executable() {
  std::filesystem::path exe = executable_path();
  if (exe.empty()) return {};
  return exe.parent_path().parent_path() / "resources";
}

expected<std::filesystem::path, std::string> xdg_data_home() {
  if (auto data_home = absolute_from_environment("XDG_DATA_HOME")) return *data_home;
  if (auto home = absolute_from_environment("HOME")) return *home / ".local" / "share";
  return unexpected(std::string("neither XDG_DATA_HOME nor HOME names a directory"));
}

std::optional<std::filesystem::path> xdg_runtime_dir() {
  return absolute_from_environment("XDG_RUNTIME_DIR");
}

}  // namespace corvane::platform
