// The worker-backed speech engine of the model "vezarazud/rerivide-derir".
//
// The engine runs the speech worker program as a child process and talks to it through a link
// thread (worker_link.hpp). Before a worker starts, the model store makes sure the model is
// installed and verified (timing stage "asset_verification"); the start and the wait for the
// ready line are the stage "worker_load". One worker is kept running between requests so the
// model stays loaded; request ids are 1, 2, 3, ... per worker process. Any failure of a started
// worker kills and reaps it, and the next call starts a fresh one; so does a worker found dead
// while idle. Every wait is bounded by a deadline, and `cancel` releases a waiting caller within
// one poll interval.
//
// An engine owns its worker, its session lock and its generation, and shares only the model
// store: a second instance (for meetings) over the same store runs a worker of its own from the
// same model directory, which the store keeps protected while either worker holds it.
//
// Safe to call from any thread. Calls are serialised by the session lock, held for the whole of a
// preparation or transcription; `cancel` takes no session lock. Lock order: the session lock,
// then the model store's locks, then the process-slot lock. Not copyable.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "base/clock.hpp"
#include "base/poisonable.hpp"
#include "model_store/model_store.hpp"
#include "transcription/speech_engine.hpp"
#include "ultra_speech/worker_link.hpp"

namespace corvane::ultra_speech {

// Where the worker program lies below the application's resources.
inline constexpr std::string_view kWorkerRelativePath = "ultra-worker/zarqo-ultra-worker";

struct UltraSpeechEngineOptions {
  // How long a new worker may take to write its ready line.
  std::chrono::milliseconds ready_deadline{180'000};
  // How long a worker may take to answer one request.
  std::chrono::milliseconds reply_deadline{180'000};
  // How often a wait looks at the generation, so a cancel is noticed within this time.
  std::chrono::milliseconds poll_interval{20};
  // Whether this engine installs the model (verification, copy or download) before it starts a
  // worker. The dictation's engine does. A second instance that must never download (the
  // meetings' engine) starts its workers only from the directory the store has already
  // verified, and its cancel leaves the store's installation alone, so that stopping one
  // engine never fails the other's installation.
  bool installs_model = true;
};

class UltraSpeechEngine final : public transcription::SpeechEngine {
 public:
  // `resource_dir` holds the worker program at kWorkerRelativePath. The waits for the worker's
  // lines follow `clock`, which must outlive the engine.
  UltraSpeechEngine(std::filesystem::path resource_dir,
                    std::shared_ptr<model_store::ModelStore> store, Clock& clock,
                    UltraSpeechEngineOptions options = {});
  // Stops the worker.
  ~UltraSpeechEngine() override;
  UltraSpeechEngine(const UltraSpeechEngine&) = delete;
  UltraSpeechEngine& operator=(const UltraSpeechEngine&) = delete;

  transcription::SpeechModelDescriptor descriptor() override;
  // Stops a running installation (only an engine that installs the model), invalidates every
  // call under way of this engine (each then answers inference_failed) and kills its worker.
  // Returns at once.
  void cancel() override;
  // The worker program exists and the store's model is installed (never waits).
  bool is_installed() override;
  // Always true: the worker detects the language itself.
  bool supports_locale(const transcription::Locale& locale) override;
  // Makes sure a worker of the current generation runs; the locale is not used. An engine that
  // does not install the model answers model_download while the store has no verified model.
  expected<void, ErrorCode> prepare(const transcription::Locale& locale) override;
  // Sends the samples to the worker (starting one first when none runs) and checks its reply.
  // More than 14,400,000 samples or a non-finite one: inference_failed, without touching the
  // worker. The locale is not used. Never answers "no speech": silence gives an empty text.
  transcription::TranscribeResult transcribe(std::span<const float> samples,
                                             const transcription::Locale& locale) override;

 private:
  struct WorkerSession;
  struct ChildProcess {
    pid_t pid = 0;
    bool reaped = false;
    // The model directory this worker holds in the store, from its ready line on.
    std::optional<std::filesystem::path> held_dir;
    // The worker's link thread and the channel it waits on between requests. The thread ends
    // once the worker has ended and the channel is closed; reaping joins it, so that no link
    // thread outlives its engine (nor the process's clock at exit).
    std::shared_ptr<RequestChannel> requests;
    std::jthread link;
  };
  using SessionSlot = std::unique_ptr<WorkerSession>;

  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  std::filesystem::path worker_path() const;
  expected<SessionSlot, ErrorCode> ensure_ultra_worker(std::uint64_t g);
  // Takes out a previous worker, then starts one with fresh pipes and its link thread over
  // them and the two channels; the child and the thread are recorded in the process slot.
  expected<pid_t, ErrorCode> spawn_worker(std::uint64_t g, const std::filesystem::path& model_dir,
                                          std::shared_ptr<RequestChannel> requests,
                                          std::shared_ptr<ReplyChannel> replies);
  // A session of generation g whose worker has not ended; a worker found ended is reaped here.
  bool session_usable(const SessionSlot& session, std::uint64_t g);
  // Keeps a usable session, or else starts a worker of generation g into the slot; on failure
  // the slot is left empty and the worker stopped.
  expected<void, ErrorCode> running_session(SessionSlot& session, std::uint64_t g);
  ReplyMessage await_worker_reply(WorkerSession& session, std::uint64_t g,
                                  std::chrono::milliseconds deadline);
  transcription::TranscribeResult exchange(WorkerSession& session, std::uint64_t g,
                                           std::span<const float> samples);
  // Kills (unless already reaped) and reaps the child, ends and joins its link thread, and gives
  // back its model directory.
  void reap(ChildProcess& child);
  void stop_worker();

  const std::filesystem::path resource_dir_;
  const std::shared_ptr<model_store::ModelStore> store_;
  Clock& clock_;
  const UltraSpeechEngineOptions options_;
  Poisonable<SessionSlot> session_;
  Poisonable<std::optional<ChildProcess>> process_;
  std::atomic<std::uint64_t> generation_{0};
};

// `language` trimmed of Unicode white space; none when that leaves nothing.
std::optional<std::string> trimmed_language(const std::optional<std::string>& language);

}  // namespace corvane::ultra_speech
