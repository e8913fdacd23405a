/*
 * Turns what a native capture delivers into work for the coordinator: samples become messages on
 * its chunk channel, and a failure becomes a job that ends the capture. Each sink locks its weak
 * reference per call and gives up when the coordinator is gone. The generation given at
 * construction travels with each message and job, and end_capture receives it to tell one capture
 * from another.
 */
#include "notetaker/capture_callbacks.hpp"

#include <array>
#include <utility>

#include "notetaker/recording.hpp"

namespace corvane::notetaker {
namespace {

// The position is the capture error's number, matching the constants of the capture bridge, so the
// two must change together. Error 3, for example, gives microphone_unavailable.
constexpr std::array<NotetakerError, 8> kCaptureErrors = {
    NotetakerError::system_audio_denied,
    NotetakerError::microphone_denied,
    NotetakerError::device_unavailable,
    NotetakerError::microphone_unavailable,
    NotetakerError::system_audio_unavailable,
    NotetakerError::capture_failed,
    NotetakerError::busy,
    NotetakerError::storage,
};

class CoordinatorSampleSink final : public SampleSink {
 public:
  CoordinatorSampleSink(std::string note_id, std::string locale,
                        std::weak_ptr<NotetakerCoordinator> coordinator, std::uint64_t generation,
                        std::uint64_t offset_ms)
      : note_id_(std::move(note_id)),
        locale_(std::move(locale)),
        coordinator_(std::move(coordinator)),
        generation_(generation),
        offset_ms_(offset_ms) {}

  // Never looks at the phase: the writer and the commit thread decide about chunks of a capture
  // that is already stopping.
  bool forward_samples(NativeChunk chunk) override {
    auto coordinator = coordinator_.lock();
    if (!coordinator) return false;
    // The note id and locale are copied because the sink serves further chunks, while the samples
    // are moved out of this one. The offset travels beside the times and is not added to them
    // here.
    ChunkMessage message = CapturedChunk{note_id_,       locale_,      std::move(chunk.samples),
                                         chunk.start_ms, chunk.end_ms, chunk.source,
                                         generation_,    offset_ms_};
    return coordinator->chunk_sender.try_send(message) == SendStatus::sent;
  }

 private:
  const std::string note_id_;
  const std::string locale_;
  const std::weak_ptr<NotetakerCoordinator> coordinator_;
  const std::uint64_t generation_;
  const std::uint64_t offset_ms_;
};

class CoordinatorFailureSink final : public FailureSink {
 public:
  CoordinatorFailureSink(std::weak_ptr<NotetakerCoordinator> coordinator, std::uint64_t generation)
      : coordinator_(std::move(coordinator)), generation_(generation) {}

  void on_capture_failure(std::int32_t capture_error) override {
    auto coordinator = coordinator_.lock();
    if (!coordinator) return;
    // The job takes over the strong reference, so the coordinator stays alive until end_capture
    // has returned, even if its other owners let go meanwhile.
    spawn_detached([coordinator = std::move(coordinator), generation = generation_, capture_error] {
      fail_capture_job(*coordinator, generation, capture_error);
    });
  }

 private:
  const std::weak_ptr<NotetakerCoordinator> coordinator_;
  const std::uint64_t generation_;
};

}  // namespace

NotetakerError capture_error_code(std::int32_t capture_error) {
  // The sign is tested before the cast, since -1 would otherwise become a huge index.
  if (capture_error < 0 || capture_error >= static_cast<std::int32_t>(kCaptureErrors.size())) {
    return NotetakerError::capture_failed;
  }
  return kCaptureErrors[static_cast<std::size_t>(capture_error)];
}

std::shared_ptr<SampleSink> new_sample_sink(
    std::string note_id, std::string locale,
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::uint64_t generation,
    std::uint64_t offset_ms) {
  return std::make_shared<CoordinatorSampleSink>(std::move(note_id), std::move(locale), coordinator,
                                                 generation, offset_ms);
}

std::shared_ptr<FailureSink> new_failure_sink(
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::uint64_t generation) {
  return std::make_shared<CoordinatorFailureSink>(coordinator, generation);
}

void fail_capture_job(NotetakerCoordinator& coordinator, std::uint64_t generation,
                      std::int32_t capture_error) {
  (void)end_capture(coordinator, NotetakerPhase::error, capture_error_code(capture_error),
                    generation);
}

void writer_failure_job(NotetakerCoordinator& coordinator, std::uint64_t generation,
                        NotetakerError error) {
  (void)end_capture(coordinator, NotetakerPhase::error, error, generation);
  // Runs whatever end_capture answered, as its result is dropped above.
  emit_state(coordinator);
}

}  // namespace corvane::notetaker
