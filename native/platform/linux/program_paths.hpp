// Where this program and its files are on this system: the executable, the resources beside it,
// and the user's XDG data and runtime directories. Read from the process and its environment on
// every call; safe from any thread (as long as nobody changes the environment meanwhile).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace corvane::platform {

// The running executable's path (from /proc/self/exe), or an empty path when it cannot be read.
std::filesystem::path executable_path();

// The directory "resources" beside the directory that holds the executable (build/bin/Corvane
// uses build/resources); empty when the executable's path cannot be read.
std::filesystem::path resources_beside_executable();

// $XDG_DATA_HOME when it is an absolute path, otherwise $HOME/.local/share; an error text when
// neither can be had.
expected<std::filesystem::path, std::string> xdg_data_home();

// $XDG_RUNTIME_DIR when it is an absolute path.
std::optional<std::filesystem::path> xdg_runtime_dir();

}  // namespace corvane::platform
