// Removing a recording file that the dictation owns (a temporary WAV it drops or replaces, or
// leaves behind after a save, a cancel or a dismissal).
//
// The path is checked with `resolve_audio_path` first, so nothing outside the data directory and
// no symbolic link is ever removed. A file that is already gone counts as removed. Safe to call
// from any thread; takes no lock.
#pragma once

#include <filesystem>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::audio {

// Success when the file is gone afterwards (also when it was never there). database_unavailable
// when the path fails the check or the file cannot be removed (for example a directory).
expected<void, ErrorCode> delete_audio_file(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& path);

}  // namespace corvane::audio
