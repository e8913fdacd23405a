// Reading a whole small file that must be a regular file (model files, for example).
//
// The file is opened without blocking, so that a FIFO or a device in its place fails at once
// instead of waiting for a writer; anything but a regular file is refused. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/expected.hpp"

namespace corvane::files {

// The file's bytes, or a sentence naming the path and what is wrong: it cannot be opened or
// read, it is not a regular file, or it is larger than `limit` bytes.
expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                     std::uint64_t limit);

}  // namespace corvane::files
