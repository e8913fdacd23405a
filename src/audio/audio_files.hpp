// Removing an audio file of the dictation road (a temporary recording) from the data directory.
#pragma once

#include <filesystem>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::audio {

// Deletes `path` after the containment check of resolve_audio_path; a file that is already gone
// is success. Any failure is database_unavailable.
expected<void, ErrorCode> delete_audio_file(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& path);

}  // namespace corvane::audio
