/*
 * Carries captured audio from the platform's callbacks to the client and takes each run from start
 * to teardown. The handlers reserve room under gate_, copy the samples and queue them on
 * processing_, where one converter per source makes the chunks for the samples callback. A run
 * ends in tear_down() on lifecycle_, reached from stop(), from a failed start or from the task
 * that the first abort() queues. The flag accepting_ decides whether audio and aborts still count.
 * Lifecycle tasks wait for processing_, so a processing task must not wait for lifecycle_.
 */
#include "meeting_audio/session.hpp"

#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace corvane::meeting_audio {
namespace {

// The reasons of the platform's property events carry the event's four-character code.
constexpr std::string_view kDeviceAliveReason = "property_event_1818850926";
constexpr std::string_view kSampleRateReason = "property_event_1853059700";
constexpr std::string_view kTapFormatReason = "property_event_1952869748";

const char* flag(bool b) { return b ? "1" : "0"; }

}  // namespace

void NotetakerAudioSession::FailureDelivery::enable() {
  MutexLock lock(lock_);
  enabled_ = true;
}

void NotetakerAudioSession::FailureDelivery::disable() {
  MutexLock lock(lock_);
  enabled_ = false;
}

bool NotetakerAudioSession::FailureDelivery::enabled() {
  MutexLock lock(lock_);
  return enabled_;
}

std::shared_ptr<NotetakerAudioSession> NotetakerAudioSession::create(
    std::shared_ptr<platform::MeetingAudio> platform, void* context,
    zarqo_notetaker_audio_samples_fn samples, zarqo_notetaker_audio_failure_fn failure) {
  if (!platform || !samples || !failure) return nullptr;
  return std::make_shared<NotetakerAudioSession>(Private{}, std::move(platform), context, samples,
                                                 failure);
}

// The session must be owned by a shared_ptr, because handlers, emitters and timers call
// weak_from_this(); the Private tag leads outside code to create(). platform_ is declared before
// clock_, and clock_ before the queues, so each is ready when the next initializer needs it.
NotetakerAudioSession::NotetakerAudioSession(Private,
                                             std::shared_ptr<platform::MeetingAudio> platform,
                                             void* context,
                                             zarqo_notetaker_audio_samples_fn samples,
                                             zarqo_notetaker_audio_failure_fn failure)
    : platform_(std::move(platform)),
      clock_(platform_->clock()),
      context_(context),
      samples_callback_(samples),
      failure_callback_(failure),
      lifecycle_(std::make_unique<SerialQueue>("sh.zarqo.notetaker.capture", clock_)),
      processing_(std::make_unique<SerialQueue>("sh.zarqo.notetaker.convert", clock_)) {}

NotetakerAudioSession::~NotetakerAudioSession() {
  // The last reference went inside one of our own tasks: a queue cannot wait for its own thread,
  // so another thread ends both once the task has returned.
  if (lifecycle_->is_current() || processing_->is_current()) {
    std::thread([lifecycle = std::move(lifecycle_), processing = std::move(processing_)]() mutable {
      lifecycle.reset();
      processing.reset();
    }).detach();
    return;
  }
  // Whatever is still queued holds the session only weakly; it ends while every member lives.
  lifecycle_.reset();
  processing_.reset();
}

bool NotetakerAudioSession::on_own_queue() const {
  return lifecycle_->is_current() || processing_->is_current();
}

std::int32_t NotetakerAudioSession::start(const std::optional<std::string>& microphone) {
  // From lifecycle_ the sync() below would wait for itself; from processing_ it could wait for a
  // teardown that is itself waiting for processing_.
  if (on_own_queue()) return ZARQO_MEETING_AUDIO_FAILED;
  std::int32_t result = ZARQO_MEETING_AUDIO_FAILED;
  lifecycle_->sync([&] { result = start_on_lifecycle(microphone); });
  return result;
}

std::int32_t NotetakerAudioSession::stop() {
  if (on_own_queue()) return ZARQO_MEETING_AUDIO_FAILED;
  // Switched off before queueing, so a failure delivery already waiting ahead still tears the run
  // down but skips the callback. The teardown below then answers that run's failure_ code.
  failure_delivery_.disable();
  std::int32_t result = ZARQO_MEETING_AUDIO_FAILED;
  lifecycle_->sync([&] { result = tear_down(true); });
  return result;
}

bool NotetakerAudioSession::is_live() {
  MutexLock lock(gate_);
  return accepting_ || resources_remain_;
}

NotetakerAudioSession::InFlight NotetakerAudioSession::in_flight() {
  MutexLock lock(gate_);
  return InFlight{pending_buffers_, pending_bytes_};
}

platform::MeetingAudioHandlers NotetakerAudioSession::handlers(bool is_system) {
  std::weak_ptr<NotetakerAudioSession> weak = weak_from_this();
  platform::MeetingAudioHandlers h;
  h.on_buffer = [weak, is_system](const void* data, std::size_t bytes, Clock::Duration host_time) {
    auto self = weak.lock();
    if (!self) return;
    if (is_system) {
      self->handle_system_input(data, bytes, host_time);
    } else {
      self->enqueue_buffer(data, bytes, false, host_time);
    }
  };
  // The run number is copied now, so that check_microphone_configuration() can recognise an event
  // left over from an earlier run.
  h.on_event = [weak, is_system, run = run_](platform::MeetingAudioEvent event) {
    auto self = weak.lock();
    if (!self) return;
    if (is_system) {
      self->on_system_event(event);
    } else {
      self->on_microphone_event(event, run);
    }
  };
  return h;
}

// The session holds the converter that receives this function, so a strong reference would form a
// cycle. False means the chunk was not taken: the session is gone or the samples callback refused
// it.
ChunkEmit NotetakerAudioSession::emit_for(std::uint32_t source) {
  return [weak = weak_from_this(), source](std::span<const float> samples, std::uint64_t start_ms,
                                           std::uint64_t end_ms) {
    auto self = weak.lock();
    return self && self->deliver_chunk(source, samples, start_ms, end_ms);
  };
}

// Opens both streams and their converters, then sets accepting_, and only then starts the streams.
// Buffers can arrive on platform threads from that moment, so frame sizes, origin_ and converters
// must be in place first. An abort raised meanwhile queues its delivery behind this task, so
// start() can answer OK and the failure follow.
std::int32_t NotetakerAudioSession::start_on_lifecycle(
    const std::optional<std::string>& microphone) {
  if (started_) return ZARQO_MEETING_AUDIO_BUSY;
  {
    MutexLock lock(gate_);
    if (resources_remain_) return ZARQO_MEETING_AUDIO_BUSY;
  }
  if (!platform_->microphone_authorized()) return ZARQO_MEETING_AUDIO_MICROPHONE_DENIED;
  Clock::Duration now = clock_.now();
  origin_ = now;
  {
    MutexLock lock(gate_);
    // Without this the silence check could measure from the last buffer of an earlier run.
    last_microphone_time_ = now;
  }
  failure_ = ZARQO_MEETING_AUDIO_OK;
  failure_delivery_.enable();
  // Must change before handlers() is called, because the event handler copies it.
  ++run_;
  // The caller learns of this failure from the return code, so the callback is switched off, also
  // for an abort already queued. Nothing is flushed, but buffers already admitted are still
  // converted before the teardown ends.
  auto fail = [this](std::int32_t code) {
    failure_delivery_.disable();
    (void)tear_down(false);
    return code;
  };

  auto opened = platform_->open_microphone(microphone, handlers(false));
  if (!opened) return fail(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED);
  microphone_ = std::move(*opened);
  {
    MutexLock lock(gate_);
    resources_remain_ = true;
  }
  microphone_started_with_ = microphone_->configuration();
  platform::MeetingAudioFormat format = microphone_->format();
  microphone_bytes_per_frame_ = format.bytes_per_frame();
  auto converter = NotetakerAudioConverter::create(format.sample_rate, format.channels,
                                                   emit_for(ZARQO_MEETING_SOURCE_MICROPHONE));
  if (!converter) return fail(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED);
  microphone_converter_ = std::move(*converter);

  auto system = platform_->open_system_audio(handlers(true));
  if (!system)
    return fail(system.error() == 1 ? ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_DENIED
                                    : ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED);
  system_ = std::move(*system);
  format = system_->format();
  system_bytes_per_frame_ = format.bytes_per_frame();
  converter = NotetakerAudioConverter::create(format.sample_rate, format.channels,
                                              emit_for(ZARQO_MEETING_SOURCE_SYSTEM_AUDIO));
  if (!converter) return fail(ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED);
  system_converter_ = std::move(*converter);

  {
    MutexLock lock(gate_);
    accepting_ = true;
  }
  sleep_watch_ = platform_->watch_sleep([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->abort(ZARQO_MEETING_AUDIO_FAILED, "system_sleep");
  });
  if (microphone_->start() != 0) return fail(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED);
  platform_->log("default", "System audio start requested");
  Clock::Duration asked = clock_.now();
  std::int32_t status = system_->start();
  double seconds = std::chrono::duration<double>(clock_.now() - asked).count();
  platform_->log("default", "System audio start returned status=" + std::to_string(status) +
                                " seconds=" + std::to_string(seconds));
  if (status != 0)
    return fail(status == 1 ? ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_DENIED
                            : ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED);

  started_ = true;
  // The first check comes after 4 s, then one each second. The handler runs on the same queue that
  // cancels it in tear_down(), so the two cannot overlap.
  health_timer_ = lifecycle_->add_timer(clock_.now() + kMicrophoneSilenceLimit, kHealthPeriod,
                                        [weak = weak_from_this()] {
                                          if (auto self = weak.lock()) self->health_check();
                                        });
  return ZARQO_MEETING_AUDIO_OK;
}

// Clearing accepting_ makes the first abort win; later ones return without logging. The delivery
// is queued while gate_ is still held, so a thread that sees the flag cleared here finds the task
// already ahead of any stop() it then makes. The task's strong reference keeps the session alive
// until the failure is delivered.
void NotetakerAudioSession::abort(std::int32_t code, std::string_view reason) {
  {
    MutexLock lock(gate_);
    if (!accepting_) return;
    accepting_ = false;
    lifecycle_->async([self = shared_from_this(), code] { self->deliver_failure(code); });
  }
  std::string line = "Capture abort code=" + std::to_string(code) + " reason=";
  line += reason;
  platform_->log("error", line);
}

// failure_ is set first so that this teardown and a later stop() answer the run's code. The switch
// is read last, because a stop() may turn it off while the teardown is still flushing.
void NotetakerAudioSession::deliver_failure(std::int32_t code) {
  failure_ = code;
  (void)tear_down(true);
  if (failure_delivery_.enabled()) failure_callback_(context_, code);
}

// Refuses new audio, ends the timer and sleep watch, closes the streams, waits for admitted
// buffers and then drops the converters, in that order. It can be repeated: a stream that did not
// close is tried again, and members already released are passed over. A stored failure_ outranks a
// cleanup failure in the answer.
std::int32_t NotetakerAudioSession::tear_down(bool flush) {
  bool cleanup_failed = false;
  {
    MutexLock lock(gate_);
    accepting_ = false;
  }
  if (health_timer_) {
    lifecycle_->cancel_timer(*health_timer_);
    health_timer_.reset();
  }
  sleep_watch_.reset();
  // A stream that cannot be released stays held, and the session stays live.
  for (auto* stream : {&microphone_, &system_}) {
    if (!*stream) continue;
    if ((*stream)->close()) {
      stream->reset();
    } else {
      cleanup_failed = true;
    }
  }
  {
    MutexLock lock(gate_);
    // Syncing with processing_ alone is not enough, because a platform thread may have reserved a
    // buffer and not queued it yet. With accepting_ false the count can only fall.
    lock.wait(pending_empty_, [this]() REQUIRES(gate_) { return pending_buffers_ == 0; });
  }
  processing_->sync([&] {
    // Microphone first; each converter drains and flushes what it holds even when the other
    // failed.
    if (flush) {
      if (microphone_converter_ && !microphone_converter_->finish()) cleanup_failed = true;
      if (system_converter_ && !system_converter_->finish()) cleanup_failed = true;
    }
    microphone_converter_.reset();
    system_converter_.reset();
  });
  {
    MutexLock lock(gate_);
    resources_remain_ = microphone_ != nullptr || system_ != nullptr;
  }
  started_ = false;
  if (failure_ != ZARQO_MEETING_AUDIO_OK) return failure_;
  return cleanup_failed ? ZARQO_MEETING_AUDIO_FAILED : ZARQO_MEETING_AUDIO_OK;
}

// Checks and counts in one step under gate_, so parallel callbacks cannot exceed the budget
// together. The byte limit is inclusive: with 8388000 bytes pending, 608 more fit and 609 are
// refused. Each success needs one release_buffer() of the same size, or tear_down() waits forever.
bool NotetakerAudioSession::reserve_buffer(std::int64_t bytes, bool is_system) {
  MutexLock lock(gate_);
  if (!accepting_ || pending_buffers_ >= kMaxPendingBuffers || bytes < 1 ||
      pending_bytes_ + bytes > kMaxPendingBytes) {
    return false;
  }
  ++pending_buffers_;
  pending_bytes_ += bytes;
  // System buffers are left out, so steady system audio cannot hide a silent microphone.
  if (!is_system) last_microphone_time_ = clock_.now();
  return true;
}

void NotetakerAudioSession::release_buffer(std::int64_t bytes) {
  MutexLock lock(gate_);
  --pending_buffers_;
  pending_bytes_ -= bytes;
  if (pending_buffers_ == 0) pending_empty_.notify_all();
}

// Takes one buffer from a platform thread to processing_. Frame sizes and origin_ are read only
// after the reservation, since seeing accepting_ true under gate_ makes the lifecycle queue's
// writes visible here. The early returns after it give the reservation back.
void NotetakerAudioSession::enqueue_buffer(const void* data, std::size_t bytes, bool is_system,
                                           Clock::Duration host_time) {
  auto size = static_cast<std::int64_t>(bytes);
  // When the session no longer accepts audio, the abort below does nothing; otherwise a refused
  // buffer ends the run, so audio is not lost unnoticed.
  if (!reserve_buffer(size, is_system)) {
    abort(ZARQO_MEETING_AUDIO_FAILED, "capture_buffer_budget_exhausted");
    return;
  }
  std::size_t bytes_per_frame = is_system ? system_bytes_per_frame_ : microphone_bytes_per_frame_;
  if (bytes_per_frame == 0 || bytes / bytes_per_frame > kMaxBufferFrames) {
    release_buffer(size);
    abort(ZARQO_MEETING_AUDIO_FAILED, "capture_buffer_capacity");
    return;
  }
  if (!data) {
    release_buffer(size);
    abort(ZARQO_MEETING_AUDIO_FAILED, "capture_buffer_data");
    return;
  }
  // The task can run after the platform's callback has returned, so it needs its own copy. Bytes
  // beyond the last whole float are left out.
  std::vector<float> copy(bytes / sizeof(float));
  std::memcpy(copy.data(), data, copy.size() * sizeof(float));
  std::uint64_t start_ms = 0;
  // With origin_ at 100 s, a buffer stamped 101.25 s starts at 1250 ms. One stamped earlier than
  // origin_ starts at 0, which keeps a negative difference out of the unsigned value.
  if (host_time > origin_) {
    start_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(host_time - origin_).count());
  }
  // The strong reference carries the session through release_buffer(). If it is the last one, the
  // destructor runs on this queue's thread and hands the queues to another thread.
  processing_->async(
      [self = shared_from_this(), copy = std::move(copy), is_system, size, start_ms] {
        self->convert_buffer(copy, is_system, start_ms);
        self->release_buffer(size);
      });
}

// Screens system buffers first, so that these faults carry the system audio code. Partial frames
// are cut off: at 8 bytes per frame, 4100 bytes become 512 frames, or 4096 bytes.
void NotetakerAudioSession::handle_system_input(const void* data, std::size_t bytes,
                                                Clock::Duration host_time) {
  {
    MutexLock lock(gate_);
    if (!accepting_) return;
  }
  std::size_t bytes_per_frame = system_bytes_per_frame_;
  if (bytes_per_frame == 0) {
    abort(ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED, "system_input_format");
    return;
  }
  // Less than one frame carries nothing to convert.
  if (bytes < bytes_per_frame) return;
  std::size_t frames = bytes / bytes_per_frame;
  if (frames > kMaxBufferFrames) {
    abort(ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED, "system_input_capacity");
    return;
  }
  if (!data) {
    abort(ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED, "system_input_buffer");
    return;
  }
  enqueue_buffer(data, frames * bytes_per_frame, true, host_time);
}

// A missing converter counts as a failed conversion. During a teardown the abort has no effect,
// since accepting_ is already false.
void NotetakerAudioSession::convert_buffer(const std::vector<float>& copy, bool is_system,
                                           std::uint64_t start_ms) {
  NotetakerAudioConverter* converter =
      is_system ? system_converter_.get() : microphone_converter_.get();
  if (converter && converter->convert(copy, start_ms)) return;
  if (is_system) {
    abort(ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED, "system_conversion_or_delivery_failed");
  } else {
    abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, "microphone_conversion_or_delivery_failed");
  }
}

bool NotetakerAudioSession::deliver_chunk(std::uint32_t source, std::span<const float> samples,
                                          std::uint64_t start_ms, std::uint64_t end_ms) {
  return samples_callback_(context_, source, samples.data(),
                           static_cast<std::uint32_t>(samples.size()), start_ms, end_ms) == 0;
}

// With the last buffer at 10 s, a check at 14 s passes and one at 15 s aborts. gate_ is released
// before abort(), which takes it again.
void NotetakerAudioSession::health_check() {
  Clock::Duration last;
  {
    MutexLock lock(gate_);
    last = last_microphone_time_;
  }
  Clock::Duration now = clock_.now();
  if (now > last && now - last > kMicrophoneSilenceLimit) {
    abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, "microphone_callback_timeout");
  }
}

// The last two events may leave the stream usable, so they only queue a comparison on lifecycle_,
// where microphone_ may be touched.
void NotetakerAudioSession::on_microphone_event(platform::MeetingAudioEvent event,
                                                std::uint64_t run) {
  switch (event) {
    case platform::MeetingAudioEvent::device_alive_changed:
      abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, kDeviceAliveReason);
      return;
    case platform::MeetingAudioEvent::sample_rate_changed:
      abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, kSampleRateReason);
      return;
    case platform::MeetingAudioEvent::format_changed:
    case platform::MeetingAudioEvent::configuration_changed:
      platform_->log("default", "Microphone configuration notification received");
      lifecycle_->async([weak = weak_from_this(), run] {
        if (auto self = weak.lock()) self->check_microphone_configuration(run);
      });
      return;
  }
}

void NotetakerAudioSession::on_system_event(platform::MeetingAudioEvent event) {
  abort(ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED,
        event == platform::MeetingAudioEvent::device_alive_changed ? kDeviceAliveReason
                                                                   : kTapFormatReason);
}

// Runs some time after the event, so it first rules out an older run and one already ended or
// aborted. Only the first difference found is reported, in the order shown.
void NotetakerAudioSession::check_microphone_configuration(std::uint64_t run) {
  if (run != run_ || !started_ || !microphone_) return;
  {
    MutexLock lock(gate_);
    if (!accepting_) return;
  }
  platform::MicrophoneConfiguration now = microphone_->configuration();
  bool device_matches = now.device && now.device == microphone_started_with_.device;
  bool format_matches = now.format == microphone_started_with_.format;
  platform_->log("default", std::string("Microphone configuration running=") + flag(now.running) +
                                " deviceMatches=" + flag(device_matches) +
                                " formatMatches=" + flag(format_matches));
  if (!now.running) {
    abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, "microphone_engine_stopped");
  } else if (!now.device) {
    abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, "microphone_device_query_failed");
  } else if (!device_matches) {
    abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, "microphone_device_changed");
  } else if (!format_matches) {
    abort(ZARQO_MEETING_AUDIO_MICROPHONE_FAILED, "microphone_format_changed");
  }
}

}  // namespace corvane::meeting_audio
