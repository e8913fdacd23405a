// The close handshakes of the scratchpad and notetaker windows: what the application holds while
// it asks those pages to save before it quits, and the payloads of the close requests.
//
// Both states are managed services, registered once when the windows are created. Their flags
// are atomics written by command handlers on any thread; the notetaker's counters and pending
// flags live under its lock (a poisoned lock counts as "cannot tell" wherever it is read).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/json_writer.hpp"
#include "base/poisonable.hpp"
#include "base/record_description.hpp"

namespace corvane::windows {

struct ScratchpadWindowState {
  std::atomic<bool> ready{false};          // the scratchpad page has reported that it is loaded
  std::atomic<bool> quit_approved{false};  // the page has saved and approved a quit
};

struct NotetakerCloseState {
  std::uint64_t request_id = 0;
  bool pending = false;       // a quit's close request is outstanding
  bool stop_started = false;  // the note-taker is being stopped for it (only once per request)
  bool notetaker_answered = false;
  bool hub_answered = false;
};

struct NotetakerWindowState {
  Poisonable<NotetakerCloseState> close;
  std::atomic<bool> notetaker_ready{false};
  std::atomic<bool> hub_ready{false};
  std::atomic<bool> exit_approved{false};  // the note-taker has been stopped for a quit
};

// "notetaker://close-request".
struct NotetakerCloseRequest {
  static constexpr std::string_view kPayloadType = "NotetakerCloseRequest";
  bool quit = false;
  std::uint64_t request_id = 0;
  bool cancelled = false;
};
inline auto describe_record(records::Type<NotetakerCloseRequest>) {
  using R = NotetakerCloseRequest;
  return records::record<R>("NotetakerCloseRequest", records::member("quit", &R::quit),
                            records::member("request_id", &R::request_id),
                            records::member("cancelled", &R::cancelled));
}

// "scratchpad://close-request": the quit flag alone.
struct ScratchpadCloseRequest {
  static constexpr std::string_view kPayloadType = "ScratchpadCloseRequest";
  bool quit = false;
};
void write_value(json::Writer& w, const ScratchpadCloseRequest& request);

}  // namespace corvane::windows
