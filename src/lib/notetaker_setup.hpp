// The note-taker of the running application: its coordinator over the application's database,
// events, native capture bridge (the platform's meeting capture) and speech bridge, and its part
// in a quit.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "app_context/app_handle.hpp"
#include "lib/notetaker_events.hpp"
#include "notetaker/coordinator.hpp"
#include "store/repository.hpp"
#include "windows/close_handshake.hpp"

namespace corvane::lib {

inline constexpr std::string_view kAudioDirectoryName = "notetaker-audio";

// start_coordinator with the audio directory under `data_dir`, the application's events (with
// the bar's hooks), the native capture bridge, the speech bridge and the real uptime clock; its
// chunk recovery waits for recover_notetaker_chunks. `app` must outlive the coordinator.
std::shared_ptr<notetaker::NotetakerCoordinator> start_notetaker(
    app_context::AppHandle& app, const store::Repository& repository,
    const std::filesystem::path& data_dir, std::shared_ptr<std::atomic<bool>> microphone_in_use,
    NotetakerBarHooks bar);

// Runs the coordinator's chunk recovery on the blocking pool (on this thread when the pool refuses
// work), once the windows are up: a directory of many chunks never holds the start back.
void recover_notetaker_chunks(app_context::AppHandle& app,
                              std::shared_ptr<notetaker::NotetakerCoordinator> coordinator);

// The quit's view of the coordinator: stop_and_wait_idle succeeded.
std::shared_ptr<windows::NotetakerQuitStop> new_notetaker_quit_stop(
    std::shared_ptr<notetaker::NotetakerCoordinator> coordinator);

}  // namespace corvane::lib
