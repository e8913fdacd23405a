// The folder of temporary dictation recordings ("temporary-audio" in the data directory) as
// start-up leaves it: checked to lie inside the data directory and not to be a symbolic link,
// and emptied of the recordings a previous run left behind, so that none outlives its dictation.
//
// Runs during setup on the main thread, before the recorder that writes into the folder exists.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::lib {

inline constexpr std::string_view kTemporaryAudioFolder = "temporary-audio";

// Answers the folder's path. The folder is checked with resolve_audio_path (UnsafeAudioPath for a
// link or a folder outside the data directory, Io when a directory cannot be made canonical).
// When it exists, every entry that is a regular file (following links; a link itself is what is
// removed) is deleted; other entries stay. A folder that cannot be listed, or an entry that
// cannot be examined or deleted, is Io. A missing folder is left missing.
expected<std::filesystem::path, LocalStoreError> empty_temporary_audio_folder(
    const std::filesystem::path& data_dir);

}  // namespace corvane::lib
