/*
 * Capture runs between three threads that share one SessionCore: the caller, the detached capture
 * thread and the device callback. start_capture_thread claims the microphone flag, stores the
 * session in its slot and waits for the capture thread's report. The callback fills the sample
 * buffer and the level ring, while the capture thread drains levels, adds spare chunks and looks
 * for a lost device about every 20 ms. A stop moves the session out of the slot under its lock and
 * waits for the thread's end without that lock. The thread closes the stream, frees the microphone
 * and confirms its end, in that order.
 */
#include "audio/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "audio/session.hpp"
#include "base/threads.hpp"

namespace corvane::audio {

using detail::RecorderSession;
using detail::SessionCore;
using detail::StartReport;
using namespace std::chrono_literals;

namespace detail {

void SampleBuffer::prepare(std::size_t chunk_samples, std::size_t max_samples,
                           std::size_t spare_chunks) {
  MutexLock l(mu_);
  // At least 1, because the chunk size is a divisor here and in try_append.
  chunk_samples_ = std::max<std::size_t>(chunk_samples, 1);
  max_samples_ = max_samples;
  // Room for every chunk up to the limit, reserved now so that push_back in the device callback
  // never reallocates. With chunks of 48000 and a limit of 43200000 samples the table has 902
  // places.
  std::size_t table = max_samples_ / chunk_samples_ + 2;
  chunks_.reserve(table);
  spare_.reserve(table);
  for (std::size_t i = 0; i < std::min(spare_chunks, table); ++i) {
    spare_.emplace_back(new float[chunk_samples_]);
  }
}

// False means only that the lock was busy and nothing was stored. True also covers a block cut
// short by the limit or by a lack of spare chunks.
bool SampleBuffer::try_append(const float* samples, std::size_t count) {
  if (!mu_.try_lock()) return false;
  MutexLock l(mu_, std::adopt_lock);
  while (count > 0 && total_ < max_samples_) {
    // A block may cross chunks: with chunks of 48000 and 47900 samples stored, a block of 512 puts
    // 100 in the current chunk and 412 in the next.
    std::size_t offset = total_ % chunk_samples_;
    if (offset == 0) {
      if (total_ / chunk_samples_ >= chunks_.size()) {
        // total_ stays on the chunk boundary here, so a later block continues from it once refill
        // has added a chunk.
        if (spare_.empty()) return true;  // nothing prepared: the rest of the block is lost
        chunks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
      }
    }
    std::size_t n = std::min({count, chunk_samples_ - offset, max_samples_ - total_});
    std::copy_n(samples, n, chunks_.back().get() + offset);
    samples += n;
    count -= n;
    total_ += n;
  }
  if (total_ >= max_samples_) reached_limit_.store(true, std::memory_order_release);
  return true;
}

// Allocates with the lock released, because try_append gives up its block when it finds the lock
// held. Meanwhile the callback can only move chunks from spare_ to chunks_, which leaves their sum
// unchanged, so the capacity check still holds when the new chunk is added.
void SampleBuffer::refill() {
  for (;;) {
    std::size_t chunk_samples;
    {
      MutexLock l(mu_);
      if (spare_.size() >= 2 || chunks_.size() + spare_.size() >= chunks_.capacity()) return;
      chunk_samples = chunk_samples_;
    }
    std::unique_ptr<float[]> chunk(new float[chunk_samples]);
    MutexLock l(mu_);
    spare_.push_back(std::move(chunk));
  }
}

std::vector<float> SampleBuffer::copy_out() {
  MutexLock l(mu_);
  std::vector<float> out;
  out.reserve(total_);
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    // Only the last chunk can be partly filled: 100000 samples in chunks of 48000 are copied as
    // 48000, 48000 and 4000.
    std::size_t n = std::min(chunk_samples_, total_ - i * chunk_samples_);
    out.insert(out.end(), chunks_[i].get(), chunks_[i].get() + n);
  }
  return out;
}

// One producer, the device callback, and one consumer, the capture thread. head_ and tail_ only
// grow and their difference is the fill level; a full ring refuses the new reading and keeps the
// old ones.
bool LevelRing::push(const LevelReading& r) {
  std::size_t head = head_.load(std::memory_order_relaxed);
  std::size_t tail = tail_.load(std::memory_order_acquire);
  if (head - tail >= kSize) return false;
  items_[head % kSize] = r;
  // The release publishes the item written above: a pop that sees the new head also sees the
  // complete reading.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

bool LevelRing::pop(LevelReading* r) {
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail == head_.load(std::memory_order_acquire)) return false;
  *r = items_[tail % kSize];
  // Moved on only after the copy, since push may reuse the place as soon as it sees the new tail.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

// The flag silences the callback and is checked between waits; the message wakes the thread out of
// its current wait. After 2 s without an answer this returns false and the detached thread ends in
// its own time, holding its own reference to the core.
bool request_stop_and_wait(SessionCore& core) {
  core.stop_flag.store(true, std::memory_order_release);
  core.stop_box.send(1);
  return core.done_box.receive_for(2s, nullptr) == Mailbox<int>::Status::message;
}

}  // namespace detail

namespace {

// Holds the claim on the microphone; releasing it is the last thing a session does before it
// reports its end.
class MicrophoneClaim {
 public:
  explicit MicrophoneClaim(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  ~MicrophoneClaim() { release(); }
  MicrophoneClaim(const MicrophoneClaim&) = delete;
  MicrophoneClaim& operator=(const MicrophoneClaim&) = delete;
  // Dropping the pointer makes a second call harmless: the destructor runs after the explicit
  // release and must not clear a flag that another recorder has claimed since.
  void release() {
    if (flag_) flag_->store(false, std::memory_order_release);
    flag_.reset();
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

void data_callback(SessionCore& core, const float* samples, std::size_t count) {
  if (core.stop_flag.load(std::memory_order_acquire) || count == 0) return;
  std::uint64_t elapsed = core.elapsed_ms();
  core.last_data_ms.store(elapsed, std::memory_order_release);
  // Only this callback sets has_data, so a relaxed read is enough. first_data_ms is a plain field,
  // written before the release store and read by the capture thread only after it has seen
  // has_data.
  if (!core.has_data.load(std::memory_order_relaxed)) {
    core.first_data_ms = elapsed;
    core.has_data.store(true, std::memory_order_release);
  }
  // A reading measures the one block that falls due, not all audio since the last reading. A block
  // at 100 ms sets the next at 134 ms or later; the addition saturates so that it cannot wrap.
  if (elapsed >= core.next_level_ms) {
    core.next_level_ms = elapsed > std::numeric_limits<std::uint64_t>::max() - 34
                             ? std::numeric_limits<std::uint64_t>::max()
                             : elapsed + 34;
    float peak = 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      float x = samples[i];
      // A NaN sample is left out of the peak but makes the sum NaN, so the rms is then reported as
      // 1.
      if (!std::isnan(x)) peak = std::max(peak, std::fabs(x));
      sum += static_cast<double>(x) * static_cast<double>(x);
    }
    float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
    if (std::isnan(rms)) rms = 1.0f;
    core.levels.push(LevelReading{elapsed, std::min(rms, 1.0f), std::min(peak, 1.0f)});
  }
  if (core.keep_samples) core.buffer.try_append(samples, count);
}

void forward_levels(AudioRecorder::Shared& shared, SessionCore& core) {
  LevelReading reading;
  // Pops even without a listener, so that the ring does not stay full.
  while (core.levels.pop(&reading)) {
    if (shared.level_listener) shared.level_listener(reading);
  }
}

template <class Handler, class... Args>
void notify_on_fresh_thread(Poisonable<std::shared_ptr<const Handler>>& slot, Args... args) {
  std::shared_ptr<const Handler> handler;
  // The handler is copied under the lock and called without it, so it may take the slot itself,
  // and replacing it meanwhile does not destroy the one being called.
  if (auto guard = slot.lock()) handler = **guard;
  if (!handler || !*handler) return;
  try {
    threads::start_named_thread("", [handler, args...] { (*handler)(args...); }).detach();
  } catch (const std::system_error&) {
    // No thread for the notice: tell the handler here rather than lose it.
    (*handler)(args...);
  }
}

// The system's default input, when it is one: a default that only plays sound (the loopback of
// an output, all a machine without a microphone may offer) would record the speakers.
std::optional<platform::AudioDevice> default_input(platform::AudioInput& input) {
  auto device = input.default_input_device();
  if (device && !device->has_input) return std::nullopt;
  return device;
}

std::optional<platform::AudioDevice> choose_device(platform::AudioInput& input,
                                                   const std::optional<std::string>& device_id,
                                                   bool* list_failed) {
  if (!device_id) return default_input(input);
  auto list = input.devices();
  if (!list) {
    *list_failed = true;
    return std::nullopt;
  }
  for (const auto& d : *list) {
    // A saved id is the prefix followed by the device's uid, so a device without a uid cannot
    // match.
    if (d.has_input && d.uid &&
        std::string(platform::kInputDeviceIdPrefix) + *d.uid == *device_id) {
      return d;
    }
  }
  return default_input(input);
}

void audio_thread_main(std::shared_ptr<AudioRecorder::Shared> shared,
                       std::shared_ptr<SessionCore> core, std::optional<std::string> device_id,
                       std::unique_ptr<MicrophoneClaim> claim) {
  std::unique_ptr<platform::AudioInputStream> stream;
  bool device_lost = false;
  auto report_failure = [&](ErrorCode code) {
    core->report_box.send(StartReport{false, code, 0, 0});
  };

  // The steps sit in a lambda so that every early return still reaches the teardown below it.
  auto run = [&] {
    bool list_failed = false;
    auto device = choose_device(shared->input, device_id, &list_failed);
    if (!device) return report_failure(ErrorCode::no_microphone);
    auto format = shared->input.input_format(device->handle);
    // Written as a negated comparison so that a NaN rate is refused too. The channel limit keeps
    // the cast to 16 bits below exact.
    if (!format || format->format != platform::SampleFormat::float32 ||
        !(format->sample_rate >= 1) || format->channels == 0 || format->channels > 0xFFFF) {
      return report_failure(ErrorCode::microphone_denied);
    }
    auto rate = static_cast<std::uint32_t>(format->sample_rate);
    auto channels = static_cast<std::uint16_t>(format->channels);
    // One chunk holds one second of interleaved audio. For 48000 Hz stereo that is 96000 floats,
    // and the 60 chunks prepared ahead take about 23 MB.
    std::size_t per_second = static_cast<std::size_t>(rate) * channels;
    if (core->keep_samples) {
      core->buffer.prepare(per_second, per_second * kMaximumRecordingSeconds, 60);
    }
    if (core->stop_flag.load(std::memory_order_acquire)) return;

    // The first-data deadline counts from this moment, so the time spent opening the device is
    // part of it.
    core->stream_start_ns.store(core->clock.now().count(), std::memory_order_release);
    // The callbacks may hold a raw pointer because this thread's shared pointer keeps the core
    // alive until the stream is destroyed.
    SessionCore* c = core.get();
    stream = shared->input.open_stream(
        device->handle,
        platform::StreamFormat{static_cast<double>(rate), channels,
                               platform::SampleFormat::float32},
        [c](const float* s, std::size_t n) { data_callback(*c, s, n); },
        [c] { c->stream_error.store(true, std::memory_order_release); });
    if (!stream || !stream->start()) return report_failure(ErrorCode::microphone_denied);

    auto silent_too_long = [&] {
      std::uint64_t elapsed = core->elapsed_ms();
      std::uint64_t last = core->last_data_ms.load(std::memory_order_acquire);
      // The callback may store a newer time between the two reads. With elapsed 5000 and last 5003
      // a plain subtraction would wrap and report a healthy device as silent.
      return (elapsed > last ? elapsed - last : 0) > 3000;
    };

    // Wait for the first data: the device has 3000 ms from the stream start. The steps end at
    // that deadline so that data arriving later is refused however the steps fall.
    const auto first_data_deadline =
        Clock::Duration(core->stream_start_ns.load(std::memory_order_acquire)) + 3001ms;
    for (;;) {
      forward_levels(*shared, *core);
      if (core->has_data.load(std::memory_order_acquire)) {
        // Checks the time of the data itself, because this thread may have woken late.
        if (core->first_data_ms > 3000) return report_failure(ErrorCode::no_microphone);
        core->report_box.send(StartReport{true, ErrorCode::no_microphone, rate, channels});
        break;
      }
      if (core->stop_flag.load(std::memory_order_acquire)) return;
      if (core->stream_error.load(std::memory_order_acquire) || silent_too_long()) {
        return report_failure(ErrorCode::no_microphone);
      }
      // At 2990 ms the step ends at 3001 ms instead of 3010, the first whole millisecond at which
      // the silence exceeds 3000.
      auto step_end = std::min(core->clock.now() + 20ms, first_data_deadline);
      if (core->stop_box.receive_until(step_end, nullptr, true) != Mailbox<int>::Status::timeout)
        return;
    }

    // Watch the stream. Steps of 20 ms keep the level readings flowing at their own pace.
    bool limit_told = false;
    for (;;) {
      forward_levels(*shared, *core);
      // Adds chunks once fewer than two are spare. A chunk lasts a second and a step about 20 ms,
      // so the new one is normally ready well before the callback needs it.
      if (core->keep_samples) core->buffer.refill();
      if (core->stop_flag.load(std::memory_order_acquire)) return;
      if (core->stop_box.receive_for(20ms, nullptr, true) != Mailbox<int>::Status::timeout) return;
      // Drained again before the loss check, so that the last readings of a lost device still
      // reach the listener.
      forward_levels(*shared, *core);
      if (core->stream_error.load(std::memory_order_acquire) || silent_too_long()) {
        // Silence is recorded as a stream error as well, because session_lost and
        // stop_and_resample look only at that flag. The stop flag makes the callback ignore data
        // that arrives after the loss.
        core->stream_error.store(true, std::memory_order_release);
        core->stop_flag.store(true, std::memory_order_release);
        device_lost = true;
        return;
      }
      if (!limit_told && core->buffer.reached_limit()) {
        limit_told = true;
        notify_on_fresh_thread(shared->limit_handler, core->id);
      }
    }
  };
  run();
  // Null when the run ended before the stream was opened. The stream is closed before the claim is
  // released, so the next owner does not start while this one still holds the device.
  if (stream) {
    stream->stop();
    stream.reset();
  }
  claim->release();
  core->done_box.send(1);
  // Told only now: whoever hears of the loss may start another capture at once, and finds the
  // microphone free.
  if (device_lost) {
    notify_on_fresh_thread(shared->failure_handler, core->id, ErrorCode::no_microphone);
  }
}

}  // namespace

// The state is shared because a capture thread is detached and may still use it after the recorder
// is gone.
AudioRecorder::AudioRecorder(platform::AudioInput& input, std::filesystem::path temporary_dir,
                             LevelListener level_listener, Clock& clock)
    : shared_(std::make_shared<Shared>(input, std::move(temporary_dir), std::move(level_listener),
                                       clock)) {}

AudioRecorder::~AudioRecorder() { (void)stop_recorder(*this); }

// A running session keeps the flag it claimed, since its claim holds its own pointer; only later
// starts use the new one.
void AudioRecorder::share_microphone_flag(std::shared_ptr<std::atomic<bool>> flag) {
  MutexLock l(shared_->flag_mu);
  shared_->microphone_in_use = std::move(flag);
}

std::shared_ptr<std::atomic<bool>> AudioRecorder::microphone_in_use() const {
  return shared_->flag();
}

const std::filesystem::path& AudioRecorder::temporary_dir() const { return shared_->temporary_dir; }

Clock& AudioRecorder::clock() const { return shared_->clock; }

void set_failure_handler(AudioRecorder& recorder, FailureHandler handler) {
  if (auto slot = recorder.shared()->failure_handler.lock()) {
    **slot = std::make_shared<const FailureHandler>(std::move(handler));
  }
}

void set_length_limit_handler(AudioRecorder& recorder, LengthLimitHandler handler) {
  if (auto slot = recorder.shared()->limit_handler.lock()) {
    **slot = std::make_shared<const LengthLimitHandler>(std::move(handler));
  }
}

expected<std::uint64_t, ErrorCode> start_capture_thread(AudioRecorder& recorder,
                                                        std::optional<std::string> device_id,
                                                        CaptureOptions options) {
  auto shared = recorder.shared();
  std::shared_ptr<SessionCore> core;
  {
    auto slot = shared->session.lock();
    // The slot stays locked until the new session is stored, so two starts cannot both find it
    // empty.
    if (!slot || **slot) return unexpected(ErrorCode::busy);
    auto flag = shared->flag();
    bool free = false;
    // Checks and claims in one step, as another recorder may hold the same flag. From here the
    // claim object frees it on every path, also when the thread cannot be started.
    if (!flag->compare_exchange_strong(free, true, std::memory_order_acq_rel)) {
      return unexpected(ErrorCode::busy);
    }
    auto claim = std::make_unique<MicrophoneClaim>(flag);
    std::uint64_t id = shared->next_session_id.fetch_add(1);
    core = std::make_shared<SessionCore>(shared->clock, id, options.keep_samples);
    try {
      threads::start_named_thread("corvane-audio", audio_thread_main, shared, core,
                                  std::move(device_id), std::move(claim))
          .detach();
    } catch (const std::system_error&) {
      return unexpected(ErrorCode::microphone_denied);
    }
    **slot = std::make_unique<RecorderSession>(core);
  }

  StartReport report;
  // Waits without the slot lock, so that a stop can take the session meanwhile. The 4 s leave the
  // thread room to reach its own 3000 ms limit first.
  auto got = core->report_box.receive_for(4s, &report);
  if (got != Mailbox<StartReport>::Status::message)
    report = StartReport{false, ErrorCode::no_microphone, 0, 0};

  std::unique_ptr<RecorderSession> failed;
  {
    auto slot = shared->session.lock();
    // A stop may have emptied the slot during the wait, and another start may have filled it
    // again, hence the comparison of ids.
    if (!slot || !**slot || (**slot)->core->id != core->id) return unexpected(ErrorCode::busy);
    if (report.ok) {
      (**slot)->started = true;
      (**slot)->sample_rate = report.sample_rate;
      (**slot)->channels = report.channels;
      return core->id;
    }
    failed = std::move(**slot);
  }
  // Waits for the thread's end before answering, so that the microphone is normally free when the
  // caller tries again.
  detail::request_stop_and_wait(*failed->core);
  return unexpected(report.code);
}

expected<void, ErrorCode> stop_recorder(AudioRecorder& recorder) {
  std::unique_ptr<RecorderSession> session;
  {
    auto slot = recorder.shared()->session.lock();
    if (!slot) return unexpected(ErrorCode::busy);
    // Whoever moves the session out owns its end: a second stop at the same time finds the slot
    // empty and succeeds at once.
    session = std::move(**slot);
  }
  if (!session) return {};
  if (!detail::request_stop_and_wait(*session->core)) return unexpected(ErrorCode::no_microphone);
  return {};
}

expected<void, ErrorCode> stop_recorder_session(AudioRecorder& recorder, std::uint64_t session_id) {
  std::unique_ptr<RecorderSession> session;
  {
    auto slot = recorder.shared()->session.lock();
    if (!slot) return unexpected(ErrorCode::busy);
    // Compared and taken under one lock, so a newer session cannot be stopped by an old id.
    if (!**slot || (**slot)->core->id != session_id) return {};
    session = std::move(**slot);
  }
  if (!detail::request_stop_and_wait(*session->core)) return unexpected(ErrorCode::no_microphone);
  return {};
}

bool is_current_session(AudioRecorder& recorder, std::uint64_t session_id) {
  // An empty optional equals no id, so the answer is false when no session is held.
  return current_session(recorder) == session_id;
}

bool session_lost(AudioRecorder& recorder, std::uint64_t session_id) {
  auto slot = recorder.shared()->session.lock();
  if (!slot || !**slot || (**slot)->core->id != session_id) return false;
  return (**slot)->core->stream_error.load(std::memory_order_acquire);
}

std::optional<std::uint64_t> current_session(AudioRecorder& recorder) {
  auto slot = recorder.shared()->session.lock();
  if (!slot || !**slot) return std::nullopt;
  return (**slot)->core->id;
}

}  // namespace corvane::audio
