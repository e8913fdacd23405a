// Reconciling the chunk files in "notetaker-audio" with the pending-chunk rows, after a crash or
// before a command acts on a note's audio.
//
// One pass over the directory in listing order looks at every ".json" sidecar and judges each
// chunk on its own: a sidecar that cannot be read as its chunk's (unreadable, not a valid chunk,
// or naming another file), and the sidecar of a chunk whose WAV is damaged (another format, more
// than 240000 samples, a directory, a link), is set aside under a name no pass reads, with one
// line on standard error, and a damaged chunk's row goes with it, so that the rest of its note can
// be transcribed, while the note's transcript gains a gap over the chunk's span saying that saved
// audio could not be transcribed; a file that cannot even be set aside is skipped with one line.
// The WAV beside a set-aside sidecar stays with it. The files of a
// chunk whose note is gone or that was committed are removed; a sidecar whose WAV is missing, or
// whose WAV holds no whole sample, is removed with that WAV and a pending row that names it; a
// torn WAV is mended to the samples it holds; every other chunk is registered as pending. A
// database or removal failure passes that chunk over and the pass goes on; the pass then answers
// the first such error. Running it twice reaches the same state. It runs on the caller's thread
// and takes the database lock per query, never across file work.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "notetaker/records.hpp"
#include "store/repository.hpp"

namespace corvane::notetaker {

// With a note filter only that note's chunks are handled (and sidecars that tell no note are set
// aside): another note's chunk never makes the pass fail. Without one the pass covers the whole
// directory and must run while no chunk is being written (at start, before any capture): it then
// also removes what belongs to no note, each removal logged, none failing the pass: the
// "<uuid>.tmp" of a sidecar write that was killed, a chunk WAV that neither a sidecar (set aside
// or not, by its contents or, set aside, by its name) nor a pending row names, and the files of a
// set-aside chunk whose note is gone. A missing directory is fine.
NotetakerResult<void> recover_chunk_files(const std::filesystem::path& dir,
                                          const store::Repository& repository,
                                          const std::optional<std::string>& note_filter);

// Removes the files of every chunk of the note that a sidecar names, set aside or not (after its
// rows are gone), going on past a failed removal and answering the first one
// ("audio_cleanup_failed"); a sidecar that cannot be read, or that names a chunk other than its
// own file's, belongs to no note that can be told and is left alone. A missing directory is fine; a
// listing error is "storage".
NotetakerResult<void> remove_note_audio(const std::filesystem::path& dir, std::string_view note_id);

// The note of the first valid, canonically named sidecar whose WAV exists and whose note
// exists; it only looks. Nothing when none is found or the directory cannot be read.
std::optional<std::string> find_note_with_leftover_chunks(const std::filesystem::path& dir,
                                                          const store::Repository& repository);

}  // namespace corvane::notetaker
