// The two threads between the chunk channel and the database: the chunk writer, which saves
// every captured chunk and hands it to the commit thread, and the commit thread, which commits
// chunks and applies each capture's end marker after the capture's last chunk.
//
// Both hold the coordinator weakly, one message at a time, and end when their channel closes or
// the coordinator is gone. Messages are handled strictly in arrival order, and the writer
// forwards each end marker behind every chunk that came before it.
#pragma once

#include <memory>
#include <vector>

#include "base/bounded_channel.hpp"
#include "notetaker/coordinator.hpp"

namespace corvane::notetaker {

void chunk_writer_thread(ChannelReceiver<ChunkMessage>& chunks,
                         const std::weak_ptr<NotetakerCoordinator>& coordinator);

void commit_thread(ChannelReceiver<CommitMessage>& commits,
                   const std::weak_ptr<NotetakerCoordinator>& coordinator);

// Saves one captured chunk (its sidecar, its WAV, its pending row) and hands it to the commit
// thread without waiting; a full commit channel is "speech_failed" with the chunk left pending.
NotetakerResult<void> write_captured_chunk(NotetakerCoordinator& coordinator, CapturedChunk chunk);

// Transcribes and commits one pending chunk, removes its files and announces the note's change;
// a failure is reported on the chunk's capture or retry and leaves the chunk pending. A chunk
// whose WAV is gone is dropped without failing the note.
void commit_pending_chunk(NotetakerCoordinator& coordinator, const CommitRequest& request);

// The transcription retry's feeder: queues the note's pending chunks (waiting for room), stops
// at the first one whose file name is not safe, then sends the retry's end marker.
void requeue_pending_chunks(NotetakerCoordinator& coordinator,
                            std::vector<PendingNotetakerChunk> chunks, std::uint64_t generation);

// A chunk of `generation` for `note_id` that could not be saved: the error is recorded on that
// capture (when it is still the current one), and the writer failure job ends it.
void record_writer_failure(const std::shared_ptr<NotetakerCoordinator>& coordinator,
                           const std::string& note_id, std::uint64_t generation,
                           NotetakerError error);

// A chunk of `generation` for `note_id` that could not be transcribed or committed: the error
// is recorded on that capture or retry, a recording capture is ended, and the state published.
// Nothing happens for another generation or note.
void report_chunk_failure(NotetakerCoordinator& coordinator, const std::string& note_id,
                          std::uint64_t generation, NotetakerError error);

}  // namespace corvane::notetaker
