/*
 * Runs speech recognition in a separate worker process, reached over two pipes that a link thread
 * serves. prepare and transcribe both go through running_session, which keeps a live worker or
 * starts one; transcribe then sends one request and waits for its reply. session_ is held
 * throughout that work, so requests run one after another, while process_ is held only around
 * steps on the child record, which lets cancel kill a worker in the middle of a request. Where
 * both locks are needed, session_ comes first. A call notes the generation counter at its start
 * and treats a changed counter as its cancellation.
 */
#include "ultra_speech/engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>

#include "base/child_process.hpp"
#include "timing.hpp"
#include "transcription/registry.hpp"
#include "ultra_speech/request.hpp"
#include "unicode/white_space.hpp"

namespace corvane::ultra_speech {

// One running worker as the engine sees it. Dropping it closes both channels, which ends the
// link thread and with it the worker's input.
struct UltraSpeechEngine::WorkerSession {
  std::shared_ptr<RequestChannel> requests;
  std::shared_ptr<ReplyChannel> replies;
  // The counter value the worker was started under; after a cancel the values differ and
  // session_usable refuses the session.
  std::uint64_t generation = 0;
  // Starts at 1 because id 0 belongs to the worker's ready message.
  std::uint64_t next_request_id = 1;
  pid_t pid = 0;

  WorkerSession(std::shared_ptr<RequestChannel> r, std::shared_ptr<ReplyChannel> p, std::uint64_t g,
                pid_t child)
      : requests(std::move(r)), replies(std::move(p)), generation(g), pid(child) {}
  // A copy would close the shared channels when destroyed, while the other session still used
  // them.
  WorkerSession(const WorkerSession&) = delete;
  WorkerSession& operator=(const WorkerSession&) = delete;
  ~WorkerSession() {
    requests->close();
    replies->close();
  }
};

namespace {

// Stands for a cancelled call as well as a failed exchange, so the code alone does not tell a
// caller which it was.
const auto kFailed = unexpected(ErrorCode::inference_failed);

// A pipe whose two ends are close-on-exec, so no other child inherits them.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  // The flag is set in the call that creates the pipe; setting it afterwards would leave a moment
  // in which a process started by another thread could inherit the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

bool valid_elapsed(const std::optional<double>& elapsed) {
  // The finiteness test is needed for positive infinity, which passes the comparison with 0; NaN
  // fails either test.
  return elapsed && std::isfinite(*elapsed) && *elapsed >= 0;  // -0 passes too
}

}  // namespace

// " en " becomes "en", while a blank text counts as no language at all.
std::optional<std::string> trimmed_language(const std::optional<std::string>& language) {
  if (!language) return std::nullopt;
  const std::string_view trimmed = unicode::trim(*language);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

UltraSpeechEngine::UltraSpeechEngine(std::filesystem::path resource_dir,
                                     std::shared_ptr<model_store::ModelStore> store, Clock& clock,
                                     UltraSpeechEngineOptions options)
    : resource_dir_(std::move(resource_dir)),
      store_(std::move(store)),
      clock_(clock),
      options_(options) {}

UltraSpeechEngine::~UltraSpeechEngine() {
  stop_worker();
  if (auto session = session_.lock()) (**session).reset();
}

std::filesystem::path UltraSpeechEngine::worker_path() const {
  return resource_dir_ / kWorkerRelativePath;
}

transcription::SpeechModelDescriptor UltraSpeechEngine::descriptor() {
  // Without a manifest the size is left out; the registry asks once, so its copy then stays
  // without a size.
  const auto& manifest = store_->manifest();
  return {std::string(transcription::kUltraModelId), "Parakeet Ultra (8-bit)", "Parakeet Ultra",
          manifest ? std::optional<std::uint64_t>(manifest->size_bytes) : std::nullopt,
          "25 languages"};
}

void UltraSpeechEngine::cancel() {
  if (options_.installs_model) store_->cancel_download();
  // Must come before stop_worker. The other way round, a spawn_worker waiting for process_ could
  // still pass its generation check and leave a worker running after the cancel.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  stop_worker();
}

bool UltraSpeechEngine::is_installed() {
  std::error_code ignored;
  if (!std::filesystem::exists(worker_path(), ignored)) return false;
  return store_->is_installed();
}

bool UltraSpeechEngine::supports_locale(const transcription::Locale&) { return true; }

void UltraSpeechEngine::reap(ChildProcess& child) {
  // session_usable may already have collected the exit, and the pid could by now belong to another
  // process, so it is neither signalled nor waited for again. The link thread and the held
  // directory still need clearing up below.
  if (!child.reaped) {
    (void)::kill(child.pid, SIGKILL);
    // Already reaped elsewhere (ECHILD) or not: either way the process is gone.
    (void)process::wait_for_exit(child.pid);
    child.reaped = true;
  }
  // The worker's end has closed its output, so a reply being read ends; a closed request
  // channel ends a wait for the next request.
  if (child.link.joinable()) {
    child.requests->close();
    child.link.join();
  }
  if (child.held_dir) {
    store_->release_active_model_dir(*child.held_dir);
    child.held_dir.reset();
  }
}

void UltraSpeechEngine::stop_worker() {
  auto slot = process_.lock();
  if (!slot || !**slot) return;
  reap(***slot);
  (**slot).reset();
}

expected<pid_t, ErrorCode> UltraSpeechEngine::spawn_worker(std::uint64_t g,
                                                           const std::filesystem::path& model_dir,
                                                           std::shared_ptr<RequestChannel> requests,
                                                           std::shared_ptr<ReplyChannel> replies) {
  auto slot = process_.lock();
  if (!slot) return unexpected(ErrorCode::busy);
  if (generation() != g) return kFailed;
  if (**slot) {
    reap(***slot);
    (**slot).reset();
  }
  // requests is copied rather than moved, because the child record needs the same channel for reap
  // to close.
  WorkerLink link{std::move(replies), requests, UniqueFd(), UniqueFd()};
  UniqueFd child_in, child_out;
  if (!make_pipe(child_in, link.to_worker) || !make_pipe(link.from_worker, child_out)) {
    return unexpected(ErrorCode::model_load);
  }
  auto pid = process::spawn_program(
      worker_path(), {"--model-dir", model_dir.native()},
      {process::Stream::descriptor(child_in.get()), process::Stream::descriptor(child_out.get()),
       process::Stream::null_device()});
  if (!pid) return unexpected(ErrorCode::model_load);
  // Only the worker keeps its ends, so that its exit closes them.
  child_in.reset();
  child_out.reset();
  // The process is already running, so the record is made before the thread: if the thread cannot
  // start, reap kills the process and skips the join.
  ChildProcess child{*pid, false, std::nullopt, std::move(requests), {}};
  auto thread = start_worker_link(std::move(link));
  if (!thread) {
    reap(child);
    return unexpected(ErrorCode::model_load);
  }
  child.link = std::move(*thread);
  **slot = std::move(child);
  return *pid;
}

expected<UltraSpeechEngine::SessionSlot, ErrorCode> UltraSpeechEngine::ensure_ultra_worker(
    std::uint64_t g) {
  if (generation() != g) return kFailed;
  std::filesystem::path model_dir;
  if (options_.installs_model) {
    // Ends with this block, on the error return too, so the worker_load span below does not
    // include the time spent on the model files.
    timing::Span verification("asset_verification");
    auto installed = store_->ensure_installed({&generation_, g});
    if (!installed) return unexpected(installed.error());
    model_dir = std::move(*installed);
  } else {
    auto verified = store_->verified_model_dir();
    if (!verified) return unexpected(ErrorCode::model_download);
    model_dir = std::move(*verified);
  }
  timing::Span load("worker_load");
  auto requests = std::make_shared<RequestChannel>(clock_);
  auto replies = std::make_shared<ReplyChannel>(clock_);
  auto pid = spawn_worker(g, model_dir, requests, replies);
  if (!pid) return unexpected(pid.error());
  auto session = std::make_unique<WorkerSession>(requests, replies, g, *pid);

  auto ready = await_worker_reply(*session, g, options_.ready_deadline);
  // The first message must be the ready message, with id 0 and the expected model revision. On a
  // mismatch the child stays in process_ until running_session stops it.
  if (!ready || ready->id != 0 || !ready->ok ||
      ready->model_revision != model_store::kModelRevision) {
    return unexpected(ErrorCode::model_load);
  }
  {
    // The store keeps the directory while this worker runs. A cancel may have stopped the
    // worker meanwhile; then there is nothing to hold.
    auto slot = process_.lock();
    if (!slot || !**slot || (**slot)->pid != *pid || (**slot)->reaped) {
      return unexpected(ErrorCode::model_load);
    }
    // Holding the directory and recording it happen under one process_ lock. A reap between the
    // two would find no held_dir, and the directory would not be released.
    store_->hold_active_model_dir(model_dir);
    (**slot)->held_dir = model_dir;
  }
  return session;
}

bool UltraSpeechEngine::session_usable(const SessionSlot& session, std::uint64_t g) {
  if (!session || session->generation != g) return false;
  auto slot = process_.lock();
  if (!slot || !**slot || (**slot)->pid != session->pid || (**slot)->reaped) return false;
  // A worker that died while idle would fail the next write; notice it now, without waiting.
  auto ended = process::try_reap(session->pid);
  // Only a check that succeeds and finds the process still running keeps the session. In the other
  // cases the child is marked as reaped, so that a later reap leaves its pid alone.
  if (ended && !*ended) return true;
  (**slot)->reaped = true;
  return false;
}

ReplyMessage UltraSpeechEngine::await_worker_reply(WorkerSession& session, std::uint64_t g,
                                                   std::chrono::milliseconds deadline) {
  const Clock::Duration end = clock_.now() + deadline;
  while (generation() == g) {
    const Clock::Duration now = clock_.now();
    if (now >= end) break;
    ReplyMessage message;
    // The wait is cut into polls so that a cancel is noticed even when no message comes. With 30
    // ms left and a poll interval of 100 ms it waits 30 ms, which keeps to the deadline.
    auto status = session.replies->receive_until(
        std::min<Clock::Duration>(end, now + options_.poll_interval), &message);
    if (status == ReplyChannel::Status::message) return message;
    if (status == ReplyChannel::Status::closed) break;
  }
  return kFailed;
}

// Call with session_ held: it replaces the caller's session in place, and the lock keeps two calls
// from starting workers at the same time.
expected<void, ErrorCode> UltraSpeechEngine::running_session(SessionSlot& session,
                                                             std::uint64_t g) {
  if (session_usable(session, g)) return {};
  session.reset();
  auto started = ensure_ultra_worker(g);
  if (!started) {
    // The start can fail after the child was stored, for instance when no ready message came in
    // time, and that child must not be left running.
    stop_worker();
    return unexpected(started.error());
  }
  session = std::move(*started);
  return {};
}

// Since the locale plays no part, a registry run over several languages starts the worker on the
// first call, and the later calls find it usable unless it has ended meanwhile.
expected<void, ErrorCode> UltraSpeechEngine::prepare(const transcription::Locale&) {
  const std::uint64_t g = generation();
  expected<void, ErrorCode> result;
  {
    auto slot = session_.lock();
    if (!slot) return unexpected(ErrorCode::busy);
    if (generation() != g) return kFailed;
    result = running_session(**slot, g);
  }
  // A cancel that arrived during the start overrides the result, even a success.
  if (generation() != g) return kFailed;
  return result;
}

transcription::TranscribeResult UltraSpeechEngine::transcribe(std::span<const float> samples,
                                                              const transcription::Locale&) {
  const std::uint64_t g = generation();
  // Checked before the lock, so a recording that cannot be sent fails at once and leaves a running
  // worker untouched.
  if (!samples_sendable(samples)) return kFailed;
  transcription::TranscribeResult result;
  {
    auto slot = session_.lock();
    if (!slot) return unexpected(ErrorCode::busy);
    if (generation() != g) return kFailed;
    SessionSlot& session = **slot;
    if (auto running = running_session(session, g); !running) {
      result = unexpected(running.error());
    } else if (result = exchange(*session, g, samples); !result) {
      // The next request starts a fresh worker.
      session.reset();
      stop_worker();
    }
  }
  if (generation() != g) return kFailed;
  return result;
}

transcription::TranscribeResult UltraSpeechEngine::exchange(WorkerSession& session, std::uint64_t g,
                                                            std::span<const float> samples) {
  const std::uint64_t id = session.next_request_id++;
  if (!session.requests->send(request_line(id, samples))) return kFailed;
  // When this times out, transcribe drops the session and the worker, so a late reply cannot be
  // taken for the answer to the next request.
  auto reply = await_worker_reply(session, g, options_.reply_deadline);
  if (!reply) return kFailed;
  if (reply->id != id || !reply->ok || reply->model_revision != model_store::kModelRevision ||
      !valid_elapsed(reply->elapsed_ms) || !reply->text) {
    return kFailed;
  }
  transcription::TranscriptionResult done;
  done.text = std::string(unicode::trim(*reply->text));
  done.language = trimmed_language(reply->language);
  // Text of nothing but white space trims to empty and is a success without a language, while
  // "hello" with a blank language fails.
  if (!done.text.empty() && !done.language) return kFailed;
  done.model_id = std::string(transcription::kUltraModelId);
  done.model_revision = std::string(model_store::kModelRevision);
  return std::optional<transcription::TranscriptionResult>(std::move(done));
}

}  // namespace corvane::ultra_speech
