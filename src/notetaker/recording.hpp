// The meeting recording state machine: starting and resuming the recording of a note, pausing,
// stopping and failure ends, making a note current, and waiting for a capture to wind down.
//
// Every operation is a blocking call for a worker thread (never the main thread). A capture
// start takes a new generation; whatever the capture leaves behind (chunks, its end marker,
// failure reports) carries it, and work of an older generation never changes the phase. A
// start releases `operation_lock` while the locale is prepared, so that a stop or pause can
// overtake a slow preparation; the overtaken start then answers "busy". Every state change is
// published through the coordinator's events.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "notetaker/coordinator.hpp"

namespace corvane::notetaker {

// Starts (or resumes) recording the note, once the start's chunk recovery has ended (it waits for
// that). Errors: "busy" (a lock poisoned, the microphone claimed, the note-taker occupied, or the
// start overtaken), "not_found"/"storage" (the note), "speech_failed" (audio of the note still
// waits for transcription), "speech_unavailable" (the language is automatic, or the locale cannot
// be prepared), "storage", or the capture's code.
NotetakerResult<NotetakerSnapshot> start_capture(
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::string_view note_id);

// Ends the running capture towards `target` (idle, paused or error), recording `error`. With an
// expected generation (a failure report) it acts only on that capture. Outside a capture it
// answers the snapshot and changes nothing; a paused note goes to idle at once on a stop.
NotetakerResult<NotetakerSnapshot> end_capture(
    NotetakerCoordinator& coordinator, NotetakerPhase target,
    std::optional<NotetakerError> error = std::nullopt,
    std::optional<std::uint64_t> expected_generation = std::nullopt);

// The bar's Stop: end_capture towards idle, and where no capture is live, an error shown for the
// current note is dismissed (phase idle, no error), as the user who pressed Stop on it expects;
// the note stays current, and audio of it that waits for transcription stays pending.
NotetakerResult<NotetakerSnapshot> stop_or_dismiss(NotetakerCoordinator& coordinator);

// A start of generation `generation` that failed with `error` after it had claimed the phase:
// phase error; the microphone claim stays only while the native capture is still live.
void abandon_start(NotetakerCoordinator& coordinator, std::uint64_t generation,
                   NotetakerError error);

// Makes the note current (without operation_lock). "busy" while another note is being recorded
// or worked on; a note with pending audio becomes current in phase error ("speech_failed").
NotetakerResult<NotetakerNote> select_note(NotetakerCoordinator& coordinator,
                                           std::string_view note_id);

// Stops a capture and waits up to 180 s of the uptime clock for the note-taker to come to
// rest: "busy" when it did not, "capture_failed" when the native capture is still live.
NotetakerResult<void> stop_and_wait_idle(NotetakerCoordinator& coordinator);

// The commit thread's end of a capture: when the marker's generation is current, the phase
// becomes its target, or error when an error was recorded. Publishes the state in every case.
void apply_end_marker(NotetakerCoordinator& coordinator, const EndMarker& marker);

}  // namespace corvane::notetaker
