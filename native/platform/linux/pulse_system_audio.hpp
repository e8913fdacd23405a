// System audio through a PulseAudio server (PipeWire serves the same protocol): what plays on
// every output, mixed into one stream.
//
// A call program often plays on an output of its own choosing (a headset) while the desktop's
// default output stays on the speakers, so recording the default output alone would miss the
// other side of the call. The stream records the monitor of every sink and mixes them into one
// stream of its own format: the server converts each monitor to it. Every output is recorded
// from the start, not only those that play, because a recording takes a while to start (about a
// quarter of a second with PipeWire): a stream that starts on, or moves to, another output plays
// into a recording that is already running, and nothing of it is lost. Sinks that come and go are
// followed by the server's events. The microphone stays apart: a sink that feeds the meeting's
// microphone (a microphone that is the monitor of a sink, or a source remapped from one) is never
// recorded. With nothing to record the stream delivers nothing, and that is no failure; it ends as
// a lost device does only when its connection to the server fails. Each monitor is recorded as
// "Corvane meeting system audio", kept on its source (PA_STREAM_DONT_MOVE), with 20 ms
// fragments; the mix runs 80 ms behind real time, so that a late delivery is still mixed in
// place.
//
// Handlers run on the connection's mainloop thread. The stream needs a connection of its own,
// whose server events it takes. Safe to call from any thread except that one.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/pulse_connection.hpp"
#include "platform/meeting_audio.hpp"

namespace corvane::platform::linux_audio {

// A stopped system-audio stream on `connection` in `format`; `microphone` names the source the
// meeting's microphone records (empty: none).
std::unique_ptr<MeetingAudioStream> make_pulse_system_audio(
    std::shared_ptr<PulseConnection> connection, MeetingAudioFormat format, std::string microphone,
    MeetingAudioHandlers handlers);

}  // namespace corvane::platform::linux_audio
