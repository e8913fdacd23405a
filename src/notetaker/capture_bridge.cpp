/*
 * Carries audio chunks from the native session's callbacks over a bounded queue to one consumer
 * thread, and session failures to a sink on another thread. Starting builds a session in a fixed
 * order: flags and callback context, native handle, chunk thread, native start. Stopping goes
 * through stop_session, which stops the native side, closes the queue and joins the thread. Two
 * shared flags remember a failure or a thrown exception until the stop can answer for it. A
 * session that the native side still reports as live is kept for a later attempt, and its context
 * is not freed.
 */
#include "notetaker/capture_bridge.hpp"

#include <cmath>
#include <exception>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/threads.hpp"
#include "notetaker/capture_callbacks.hpp"

namespace corvane::notetaker {
namespace {

// Capture errors.
constexpr std::int32_t kSystemAudioDenied = 0;
constexpr std::int32_t kMicrophoneDenied = 1;
constexpr std::int32_t kDeviceUnavailable = 2;
constexpr std::int32_t kMicrophoneUnavailable = 3;
constexpr std::int32_t kSystemAudioUnavailable = 4;
constexpr std::int32_t kCaptureFailed = 5;
constexpr std::int32_t kBusy = 6;

NotetakerError error_of_native(std::int32_t native_code) {
  return capture_error_code(native_capture_error(native_code));
}

}  // namespace

std::int32_t native_capture_error(std::int32_t native_code) {
  switch (native_code) {
    case ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_DENIED:
      return kSystemAudioDenied;
    case ZARQO_MEETING_AUDIO_MICROPHONE_DENIED:
      return kMicrophoneDenied;
    case ZARQO_MEETING_AUDIO_DEVICE_UNAVAILABLE:
      return kDeviceUnavailable;
    case ZARQO_MEETING_AUDIO_BUSY:
      return kBusy;
    case ZARQO_MEETING_AUDIO_MICROPHONE_FAILED:
      return kMicrophoneUnavailable;
    case ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED:
      return kSystemAudioUnavailable;
    default:
      return kCaptureFailed;
  }
}

struct NativeMeetingAudio::NativeCaptureSession {
  // The handle for the chunk thread; emptied at stop, so that a rejecting chunk thread no longer
  // calls into the native session.
  std::shared_ptr<std::atomic<zarqo_notetaker_audio*>> handle_cell;
  // Shared with the callback context and the chunk thread. Nothing clears it, so one refused chunk
  // or failure callback marks the whole session.
  std::shared_ptr<std::atomic<bool>> failed;
  zarqo_notetaker_audio* handle = nullptr;
  // The native side holds this object's address from creation on, so it must outlive the last
  // callback.
  std::unique_ptr<MeetingCallbackContext> context;
  std::jthread chunk_thread;
  // Set when the chunk thread ended by an unexpected fault.
  std::shared_ptr<std::atomic<bool>> chunk_thread_faulted;
};

namespace {

using Session = NativeMeetingAudio::NativeCaptureSession;

void chunk_thread_body(ChannelReceiver<NativeChunk> receiver, std::shared_ptr<SampleSink> sink,
                       std::shared_ptr<std::atomic<bool>> failed,
                       std::shared_ptr<std::atomic<zarqo_notetaker_audio*>> handle_cell,
                       std::shared_ptr<std::atomic<bool>> faulted) {
  try {
    while (auto chunk = receiver.receive()) {
      if (sink->forward_samples(std::move(*chunk))) continue;
      // Set before the native session is told, so the stop still answers capture_failed when the
      // handle has already been emptied.
      failed->store(true, std::memory_order_release);
      if (auto* handle = handle_cell->load(std::memory_order_acquire)) {
        zarqo_notetaker_audio_reject_chunk(handle);
      }
      // The receiving end goes with this thread: what is still queued is freed, and every later
      // chunk is refused.
      return;
    }
  } catch (...) {
    // An exception leaving a thread's function would end the process; the flag hands the fault to
    // the stop instead.
    faulted->store(true, std::memory_order_release);
  }
}

// Stops the native run, drains the chunk thread and answers the stop's result. Harmless a second
// time.
NotetakerResult<void> stop_session(Session& session) {
  std::int32_t status = zarqo_notetaker_audio_stop(session.handle);
  // The chunk thread may have loaded the handle just before this, so the handle must stay
  // allocated until after the join below.
  session.handle_cell->store(nullptr, std::memory_order_release);
  {
    // Dropping the sender is what lets the receive loop end once the queue is used up; a join
    // before it could wait forever. The lock lets a callback in the middle of try_send finish
    // first.
    MutexLock lock(session.context->sender_lock);
    session.context->sender.reset();
  }
  if (session.chunk_thread.joinable()) session.chunk_thread.join();
  // The native status takes precedence; the flags are asked only when the native stop itself
  // succeeded.
  if (status != ZARQO_MEETING_AUDIO_OK) return unexpected(error_of_native(status));
  if (session.chunk_thread_faulted->load(std::memory_order_acquire) ||
      session.failed->load(std::memory_order_acquire)) {
    return unexpected(NotetakerError::capture_failed);
  }
  return {};
}

// Takes the session over and drops the stop's result: start and stop already hold what they
// answer, and the destructor has nobody to tell.
void destroy_session(std::unique_ptr<Session> session) {
  (void)stop_session(*session);
  if (zarqo_notetaker_audio_is_live(session->handle)) {
    // The native session may still call back: it and its context stay allocated for the rest of
    // the process.
    (void)session->context.release();
    return;
  }
  zarqo_notetaker_audio_destroy(session->handle);
}

}  // namespace

extern "C" std::int32_t on_meeting_chunk(void* ctx, std::uint32_t source, const float* samples,
                                         std::uint32_t count, std::uint64_t start_ms,
                                         std::uint64_t end_ms) {
  // The end is compared with the start before the subtraction, which would wrap for a start of 500
  // and an end of 400. A span of exactly 15,000 ms passes.
  if (!ctx || !samples || source > ZARQO_MEETING_SOURCE_SYSTEM_AUDIO || count == 0 ||
      count > kMaxNativeChunkSamples || end_ms <= start_ms ||
      end_ms - start_ms > kMaxNativeChunkSpanMs) {
    return 1;
  }
  std::span<const float> span(samples, count);
  for (float s : span) {
    if (!std::isfinite(s)) return 1;
  }
  auto* context = static_cast<MeetingCallbackContext*>(ctx);
  NativeChunk chunk;
  chunk.source = source == ZARQO_MEETING_SOURCE_MICROPHONE ? NotetakerSource::microphone
                                                           : NotetakerSource::system_audio;
  chunk.start_ms = start_ms;
  chunk.end_ms = end_ms;
  chunk.samples.assign(span.begin(), span.end());
  // Taken only after the samples are checked and copied, so a stop that wants the sender does not
  // wait for that work.
  MutexLock lock(context->sender_lock);
  if (!context->sender) return 1;
  return context->sender->try_send(chunk) == SendStatus::sent ? 0 : 1;
}

extern "C" void on_meeting_failure(void* ctx, std::int32_t code) {
  if (!ctx) return;
  auto* context = static_cast<MeetingCallbackContext*>(ctx);
  context->failed->store(true, std::memory_order_release);
  // The exchange tests and marks in one step, so of two failures arriving together only one starts
  // a report.
  if (context->failure_delivered.exchange(true)) return;
  std::int32_t capture_error = native_capture_error(code);
  try {
    // The lambda holds its own reference to the sink, because the detached thread may outlive the
    // session and its context.
    threads::start_named_thread("zarqo-meeting-failure", [sink = context->failure_sink,
                                                          capture_error] {
      sink->on_capture_failure(capture_error);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no report: `failed` stays set, so the next stop answers capture_failed.
  }
}

NotetakerResult<void> NativeMeetingAudio::start(const std::optional<std::string>& input_device_id,
                                                std::shared_ptr<SampleSink> samples,
                                                std::shared_ptr<FailureSink> failure) {
  auto guard = session_.lock();
  // A session that stayed live after an earlier stop is still held here, so starting remains busy
  // until a later stop has cleared it.
  if (!guard || **guard) return unexpected(NotetakerError::busy);
  auto [sender, receiver] = make_bounded_channel<NativeChunk>(kChunkHandOffCapacity);
  auto session = std::make_unique<Session>();
  session->failed = std::make_shared<std::atomic<bool>>(false);
  session->chunk_thread_faulted = std::make_shared<std::atomic<bool>>(false);
  session->context = std::make_unique<MeetingCallbackContext>();
  {
    // Nothing calls back yet; the lock only keeps the one rule for the sender.
    MutexLock lock(session->context->sender_lock);
    session->context->sender.emplace(std::move(sender));
  }
  session->context->failure_sink = std::move(failure);
  session->context->failed = session->failed;
  // Everything the callbacks read is filled in before the native side learns the context's
  // address.
  session->handle =
      zarqo_notetaker_audio_create(session->context.get(), &on_meeting_chunk, &on_meeting_failure);
  if (!session->handle) return unexpected(NotetakerError::capture_failed);
  session->handle_cell = std::make_shared<std::atomic<zarqo_notetaker_audio*>>(session->handle);
  try {
    // The consumer exists before the native start, so the first chunks already have a reader.
    session->chunk_thread = threads::start_named_thread(
        "zarqo-meeting-chunks", &chunk_thread_body, std::move(receiver), std::move(samples),
        session->failed, session->handle_cell, session->chunk_thread_faulted);
  } catch (const std::system_error&) {
    zarqo_notetaker_audio_destroy(session->handle);
    return unexpected(NotetakerError::capture_failed);
  }

  std::optional<std::int32_t> capture_error;
  // The id is passed on as a C string, which would end at an embedded zero and could name another
  // device.
  if (input_device_id && input_device_id->find('\0') != std::string::npos) {
    capture_error = kDeviceUnavailable;
  } else {
    std::int32_t status = zarqo_notetaker_audio_start(
        session->handle, input_device_id ? input_device_id->c_str() : nullptr);
    if (status != ZARQO_MEETING_AUDIO_OK) capture_error = native_capture_error(status);
  }
  if (!capture_error) {
    **guard = std::move(session);
    return {};
  }
  (void)stop_session(*session);
  if (zarqo_notetaker_audio_is_live(session->handle)) {
    // A later stop or the bridge's end finishes the clean-up.
    **guard = std::move(session);
  } else {
    destroy_session(std::move(session));
  }
  // Answers the reason the start failed; the result of the clean-up stop does not replace it.
  return unexpected(capture_error_code(*capture_error));
}

NotetakerResult<void> NativeMeetingAudio::stop() {
  auto guard = session_.lock();
  if (!guard) return unexpected(NotetakerError::busy);
  // The move leaves null behind, so a stop with no session, or a repeated one, succeeds without
  // native calls.
  std::unique_ptr<Session> session = std::move(**guard);
  if (!session) return {};
  NotetakerResult<void> result = stop_session(*session);
  if (zarqo_notetaker_audio_is_live(session->handle)) {
    **guard = std::move(session);
  } else {
    destroy_session(std::move(session));
  }
  return result;
}

bool NativeMeetingAudio::is_live() {
  auto guard = session_.lock();
  return guard && **guard && zarqo_notetaker_audio_is_live((**guard)->handle);
}

NativeMeetingAudio::NativeMeetingAudio() = default;

NativeMeetingAudio::~NativeMeetingAudio() {
  (void)stop();
  // A session is still here only if stop found it live and put it back; this tries once more and
  // gives up ownership either way.
  auto guard = session_.lock();
  if (guard && **guard) destroy_session(std::move(**guard));
}

}  // namespace corvane::notetaker
