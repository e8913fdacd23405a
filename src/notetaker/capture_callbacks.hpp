// The callbacks a running meeting capture reports through, and the failure jobs they start.
//
// The sample sink takes every finished chunk of one capture and offers it to the chunk channel
// without waiting; the failure sink turns the capture's one failure report into a failure end on
// a thread of its own. Both hold the coordinator only weakly and carry the capture's
// generation, so a finished capture cannot change a newer one. The chunk writer reports its own
// failures through writer_failure_job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "notetaker/coordinator.hpp"

namespace corvane::notetaker {

// The note-taker's code for a native capture error: 0 system audio denied, 1 microphone denied,
// 2 device unavailable, 3 microphone unavailable, 4 system audio unavailable, 5 capture failed,
// 6 busy, 7 storage; any other code is "capture_failed".
NotetakerError capture_error_code(std::int32_t capture_error);

// A sink that queues each chunk as a CapturedChunk of the note, with the capture's generation
// and offset. A chunk is refused (false) when the coordinator is gone or the channel is full or
// closed; its samples are released either way.
std::shared_ptr<SampleSink> new_sample_sink(
    std::string note_id, std::string locale,
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::uint64_t generation,
    std::uint64_t offset_ms);

// A sink that starts fail_capture_job on a detached thread and returns at once.
std::shared_ptr<FailureSink> new_failure_sink(
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::uint64_t generation);

// Ends the capture of `generation` in error with the mapped code; nothing for an older one.
void fail_capture_job(NotetakerCoordinator& coordinator, std::uint64_t generation,
                      std::int32_t capture_error);

// Ends the capture of `generation` in error with `error`, then publishes the state once more.
void writer_failure_job(NotetakerCoordinator& coordinator, std::uint64_t generation,
                        NotetakerError error);

}  // namespace corvane::notetaker
