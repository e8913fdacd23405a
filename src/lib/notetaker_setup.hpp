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
// the bar's hooks), the native capture bridge, the speech bridge and the real uptime clock. `app`
// must outlive the coordinator.
std::shared_ptr<notetaker::NotetakerCoordinator> start_notetaker(
    app_context::AppHandle& app, const store::Repository& repository,
    const std::filesystem::path& data_dir, std::shared_ptr<std::atomic<bool>> microphone_in_use,
    NotetakerBarHooks bar);

// The quit's view of the coordinator: stop_and_wait_idle succeeded.
std::shared_ptr<windows::NotetakerQuitStop> new_notetaker_quit_stop(
    std::shared_ptr<notetaker::NotetakerCoordinator> coordinator);

}  // namespace corvane::lib
