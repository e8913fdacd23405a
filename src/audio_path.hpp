// The containment check that every audio file path passes before a file is created, copied or
// removed: temporary dictation recordings, retained recordings and the folders that hold them.
//
// `resolve_audio_path` accepts an absolute path when the canonical form of its parent directory
// lies inside the canonical data directory (compared component by component; the data directory
// itself counts as inside) and the path itself, examined without following links, is not a
// symbolic link. A path that does not exist yet is accepted, so the check can run before a file
// is created. It changes nothing on disk and takes no lock; safe to call from any thread.
#pragma once

#include <filesystem>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane {

// Nothing when the path may be used. UnsafeAudioPath when the parent lies outside the data
// directory, the path has no parent, the path is a symbolic link, or the path holds a NUL
// character (the system would see a shorter path than the one checked). Io when the data
// directory or the parent cannot be made canonical (for example a missing parent).
expected<void, LocalStoreError> resolve_audio_path(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& path);

}  // namespace corvane
