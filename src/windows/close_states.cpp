#include "windows/close_states.hpp"

#include "base/record_fields.hpp"

namespace corvane::windows {

void write_value(json::Writer& w, const NotetakerCloseRequest& record) {
  w.begin_object();
  CORVANE_NOTETAKER_CLOSE_REQUEST_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_value(json::Writer& w, const ScratchpadCloseRequest& request) {
  w.boolean(request.quit);
}

}  // namespace corvane::windows
