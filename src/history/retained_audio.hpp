// Retained recordings: when the user keeps both the history and the recordings, the recording of
// each saved dictation lives as "audio/<dictation id>.wav" in the private data directory, and the
// history row points at it by that relative path.
//
// A recording is copied into place before its row is saved and stays "pending" (in the
// repository's audio-file lock) until release_retained_audio learns whether the row now points
// at it: kept if so, deleted otherwise. The orphan sweep removes recordings that no row refers
// to and that are not pending. Every path is checked before any file is touched.
//
// Lock order: the audio-file lock first, the connection lock inside it (release, sweep); nothing
// here takes the audio-file lock while the connection lock is held. delete_audio_files and
// resolve_audio_path take no lock. Safe to call from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "error.hpp"
#include "store/repository.hpp"

namespace corvane::history {

// "audio/" + id + ".wav", the stored form of a retained recording's path.
std::string relative_audio_path(std::string_view dictation_id);

// True for a non-empty id of ASCII letters, digits and '-' only.
bool is_valid_recording_id(std::string_view dictation_id);

// Copies the temporary WAV (inside the data directory, not a link, a non-empty regular file)
// to "audio/<id>.wav" through a fresh file that is flushed and renamed into place, makes it
// private (0600) and marks it pending. Answers the relative path; every failure is
// database_unavailable, and leaves the pending set and any earlier file of that name unchanged.
// The temporary WAV itself stays where it is.
expected<std::string, ErrorCode> retain_dictation_audio(const store::Repository& repository,
                                                        std::string_view dictation_id,
                                                        const std::filesystem::path& temporary_wav);

// Ends the pending state of the dictation's recording: the file stays when the dictation's row
// points at it, and is deleted otherwise. Not pending: nothing happens. A failed lookup answers
// its error and leaves the recording pending.
store::StoreResult<void> release_retained_audio(const store::Repository& repository,
                                                std::string_view dictation_id);

// Deletes the files of these relative paths in order. A refused path ends the operation with
// UnsafeAudioPath and leaves the rest untouched; a file that is already gone is skipped; a
// failed removal ends it with Io.
store::StoreResult<void> delete_audio_files(const store::Repository& repository,
                                            const std::vector<std::string>& relative_paths);

// Checks a stored relative path ("audio/<name>.wav": parent exactly "audio", extension exactly
// "wav", relative, plain components only, contained in the data directory and not a link) and
// answers the absolute path. UnsafeAudioPath for a refused path; Io when a directory cannot be
// made canonical.
store::StoreResult<std::filesystem::path> resolve_audio_path(const store::Repository& repository,
                                                             std::string_view relative_path);

// The orphan sweep: removes every UUID-named regular ".wav" file of the folder "audio" that no
// row refers to and that is not pending, making each examined file private first. A missing
// folder is success. Stops at the first error and answers it.
store::StoreResult<void> remove_orphaned_audio(const store::Repository& repository);

// The sweep as start-up runs it: a failure is written to standard error and the sweep goes on
// with the next file, so that one file that cannot be removed does not keep the application
// from starting.
void remove_orphaned_audio_at_startup(const store::Repository& repository);

}  // namespace corvane::history
