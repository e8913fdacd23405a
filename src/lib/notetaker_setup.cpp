#include "lib/notetaker_setup.hpp"

#include <utility>

#include "notetaker/capture_bridge.hpp"
#include "notetaker/meeting_speech.hpp"
#include "notetaker/recording.hpp"
#include "runtime/runtime.hpp"

namespace corvane::lib {
namespace {

class CoordinatorQuitStop final : public windows::NotetakerQuitStop {
 public:
  explicit CoordinatorQuitStop(std::shared_ptr<notetaker::NotetakerCoordinator> coordinator)
      : coordinator_(std::move(coordinator)) {}
  bool stop_and_wait_idle() override {
    return notetaker::stop_and_wait_idle(*coordinator_).has_value();
  }

 private:
  const std::shared_ptr<notetaker::NotetakerCoordinator> coordinator_;
};

}  // namespace

std::shared_ptr<notetaker::NotetakerCoordinator> start_notetaker(
    app_context::AppHandle& app, const store::Repository& repository,
    const std::filesystem::path& data_dir, std::shared_ptr<std::atomic<bool>> microphone_in_use,
    NotetakerBarHooks bar) {
  notetaker::NotetakerServices services{
      std::make_shared<AppNotetakerEvents>(app.events, app.services, std::move(bar)),
      std::make_shared<notetaker::NativeMeetingAudio>(), notetaker::new_bridge_meeting_speech(),
      std::shared_ptr<Clock>(&steady_clock(), [](Clock*) {})};
  return notetaker::start_coordinator(repository, data_dir / kAudioDirectoryName, repository,
                                      std::move(microphone_in_use), std::move(services),
                                      notetaker::ChunkRecovery::after_start);
}

void recover_notetaker_chunks(app_context::AppHandle& app,
                              std::shared_ptr<notetaker::NotetakerCoordinator> coordinator) {
  if (app.runtime.spawn_blocking(
          [coordinator] { notetaker::recover_previous_run(*coordinator); })) {
    return;
  }
  notetaker::recover_previous_run(*coordinator);
}

std::shared_ptr<windows::NotetakerQuitStop> new_notetaker_quit_stop(
    std::shared_ptr<notetaker::NotetakerCoordinator> coordinator) {
  return std::make_shared<CoordinatorQuitStop>(std::move(coordinator));
}

}  // namespace corvane::lib
