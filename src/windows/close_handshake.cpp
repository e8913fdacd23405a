#include "windows/close_handshake.hpp"

#include "app_context/service_lookups.hpp"
#include "windows/panels.hpp"

namespace corvane::windows {

void request_scratchpad_close(app_context::AppHandle& app, bool quit) {
  (void)app.events.emit_typed_to("scratchpad", ScratchpadCloseRequest{quit});
}

void request_notetaker_close(app_context::AppHandle& app, bool quit) {
  std::uint64_t request_id = 0;
  if (auto state = app_context::lookup_notetaker_window(app.services)) {
    if (auto close = state->close.lock()) request_id = (*close)->request_id;
  }
  NotetakerCloseRequest request{quit, request_id, false};
  (void)emit_close_request_to(app, "notetaker", request);
  if (quit) (void)emit_close_request_to(app, "hub", request);
}

expected<void, events::EmitError> emit_close_request_to(app_context::AppHandle& app,
                                                        std::string_view label,
                                                        const NotetakerCloseRequest& request) {
  return app.events.emit_typed_to(label, request);
}

namespace {

// Clears the pending close with `request_id`, if there is one, and tells the pages. A quit
// given up takes its restart with it (a restart is an exit like a quit), unless the exit was
// approved already and goes on; the restart is withdrawn before the pages hear of the cancel, so
// that a restart they ask for in answer stands.
void settle_pending_close(app_context::AppHandle& app, std::uint64_t request_id,
                          bool quit_given_up) {
  auto state = app_context::lookup_notetaker_window(app.services);
  if (!state) return;
  bool exit_approved = false;
  {
    auto close = state->close.lock();
    if (!close || !(*close)->pending || (*close)->request_id != request_id) return;
    (*close)->pending = false;
    (*close)->stop_started = false;
    exit_approved = state->exit_approved;
  }
  if (auto scratchpad = app_context::lookup_scratchpad_window(app.services)) {
    scratchpad->quit_approved = false;
  }
  if (quit_given_up && !exit_approved) app.platform.loop->cancel_restart_after_exit();
  NotetakerCloseRequest cancelled{true, request_id, true};
  (void)emit_close_request_to(app, "hub", cancelled);
  (void)emit_close_request_to(app, "notetaker", cancelled);
}

}  // namespace

void clear_pending_close(app_context::AppHandle& app, std::uint64_t request_id) {
  settle_pending_close(app, request_id, false);
}

void cancel_pending_close(app_context::AppHandle& app, std::uint64_t request_id) {
  settle_pending_close(app, request_id, true);
}

void complete_pending_close(app_context::AppHandle& app, std::uint64_t request_id) {
  auto state = app_context::lookup_notetaker_window(app.services);
  if (!state) return;
  {
    auto close = state->close.lock();
    if (!close || !(*close)->pending || !(*close)->stop_started ||
        (*close)->request_id != request_id) {
      return;
    }
    state->exit_approved = true;
  }
  app.platform.loop->request_exit(0);
}

void close_after_exit_request(app_context::AppHandle& app, NotetakerQuitStop& stop,
                              std::uint64_t request_id) {
  if (stop.stop_and_wait_idle()) {
    complete_pending_close(app, request_id);
    return;
  }
  cancel_pending_close(app, request_id);
  show_notetaker_panel(app);
}

void show_notetaker_panel(app_context::AppHandle& app) {
  // The handle is copied: a blocking job's own copy may be gone when the main thread runs this.
  (void)app.platform.loop->post([app] {
    auto panels = app_context::lookup_panels(app.services);
    auto panel = panels ? panels->lookup("notetaker") : nullptr;
    if (!panel) return;
    panel->set_level(platform::WindowLevel::floating);
    panel->show_and_make_key();
  });
}

}  // namespace corvane::windows
