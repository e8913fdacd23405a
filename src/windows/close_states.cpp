#include "windows/close_states.hpp"

namespace corvane::windows {

void write_value(json::Writer& w, const NotetakerCloseRequest& request) {
  w.begin_object();
  w.field("quit", request.quit);
  w.field("request_id", request.request_id);
  w.field("cancelled", request.cancelled);
  w.end_object();
}

void write_value(json::Writer& w, const ScratchpadCloseRequest& request) {
  w.boolean(request.quit);
}

}  // namespace corvane::windows
