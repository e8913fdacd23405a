// Audio input through a PulseAudio server (PipeWire serves the same protocol).
//
// Sources are the devices, in the server's order; monitor sources (the loopback of an output)
// are listed without input, so they are never offered or chosen as a microphone, and a monitor
// that is the server's default source (as on a machine with outputs only) is no default input
// device. A device's uid
// is the source name. Streams are 32-bit float at the source's own rate and channel count, with
// 20 ms fragments so level readings and first-data deadlines hold, and they stay on their source:
// when it goes away the stream fails and the error callback fires, instead of being moved to
// another source without notice. A server connection that fails or ends fails every stream.
//
// The data and error callbacks run on the PulseAudio mainloop thread. Safe to call from any
// thread except that thread.
#pragma once

#include <memory>

#include "platform/audio_input.hpp"

namespace corvane::platform::linux_audio {

// Connects to the server named by the environment (PULSE_SERVER, or the user's default) on
// first use and again after a lost connection.
std::unique_ptr<AudioInput> make_pulse_audio_input();

}  // namespace corvane::platform::linux_audio
