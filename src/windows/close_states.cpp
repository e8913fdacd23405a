/*
 * Writes the scratchpad's close request as a bare JSON boolean, not an object.
 */
#include "windows/close_states.hpp"

namespace corvane::windows {

void write_value(json::Writer& w, const ScratchpadCloseRequest& request) {
  w.boolean(request.quit);
}

}  // namespace corvane::windows
