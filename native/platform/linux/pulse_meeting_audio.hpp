// The meeting capture through a PulseAudio server (PipeWire serves the same protocol).
//
// The microphone is one of the server's sources that is not a monitor: a stored identifier (with
// or without its "CoreAudio:" prefix) is matched against their names and descriptions by
// resolve_microphone, and without one the server's default source is taken only when it is such
// an input; the server is only ever given the name of a listed input, so a monitor never poses as
// the microphone. System audio is what plays on every output, mixed into one stream
// (pulse_system_audio.hpp), leaving out what feeds the microphone opened last. The microphone is
// 32-bit float at its source's own rate and channel count, with 20 ms fragments, named
// "Corvane meeting capture", and stays on its source (PA_STREAM_DONT_MOVE): a source that goes
// away fails its stream, reported as the device's alive state changing. Reads of more than 8,192
// frames are split; empty reads and holes are dropped.
// Sleep comes from the login manager's PrepareForSleep signal. The microphone needs no
// permission here, so it always counts as authorised.
//
// Handlers run on a PulseAudio mainloop thread: the facility's for the microphone, the system
// audio stream's own for it. open_system_audio needs the server to name a default output. Safe
// to call from any thread except those.
#pragma once

#include <memory>

#include "platform/meeting_audio.hpp"

namespace corvane::platform::linux_audio {

// Connects to the server named by the environment (PULSE_SERVER, or the user's default) on first
// use and again after a lost connection.
std::shared_ptr<MeetingAudio> make_pulse_meeting_audio();

}  // namespace corvane::platform::linux_audio
