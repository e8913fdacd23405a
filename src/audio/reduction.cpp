/*
 * Turns a finished capture into a mono 16 kHz WAV file. stop_and_resample takes the session out of
 * the recorder, waits for its thread and copies the samples; reduce_recording then mixes,
 * resamples, limits and trims them, and write_wav_file stores the result. The same reduced samples
 * are also returned in memory. A failure at any step ends the chain with an error code.
 */
#include "audio/reduction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/session.hpp"
#include "base/uuid.hpp"
#include "store/private_files.hpp"

namespace corvane::audio {
namespace {

constexpr float kPeakLimit = 0.95f;
constexpr float kLoud = 0.005f;
// In samples at 16 kHz: 4000 are 250 ms kept before the first loud sample, and 160 are 10 ms, the
// shortest result accepted.
constexpr std::size_t kLeadIn = 4000;
constexpr std::size_t kMinimumSamples = 160;

void put_u16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
// Writes the lowest byte first, whatever the byte order of the machine.
void put_u32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool write_all(int fd, const unsigned char* data, std::size_t n) {
  // write may take only part of the data, or be interrupted by a signal before taking any; both
  // continue with what is left.
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

expected<std::vector<float>, ErrorCode> reduce_recording(std::span<const float> interleaved,
                                                         std::uint32_t rate,
                                                         std::uint16_t channels) {
  // The last test also refuses empty input, which passes the remainder test.
  if (rate == 0 || channels == 0 || interleaved.size() % channels != 0 ||
      interleaved.size() < channels) {
    return unexpected(ErrorCode::no_speech);
  }
  const std::uint64_t m = interleaved.size() / channels;
  const float divisor = static_cast<float>(channels);
  auto mono = [&](std::uint64_t frame) {
    const float* f = interleaved.data() + frame * channels;
    // Negative zero is the neutral start of a float sum: starting at +0 would turn a sample of -0
    // into +0.
    float sum = -0.0f;
    for (std::uint16_t c = 0; c < channels; ++c) sum += f[c];
    return sum / divisor;
  };

  std::uint64_t product = m > std::numeric_limits<std::uint64_t>::max() / kRecordingSampleRate
                              ? std::numeric_limits<std::uint64_t>::max()
                              : m * kRecordingSampleRate;
  // Rounds down: 48000 frames at 48000 Hz give 16000 samples, while 2 frames give 0 and count as
  // no speech.
  std::uint64_t n = product / rate;
  if (n == 0) return unexpected(ErrorCode::no_speech);

  // The mono mix is computed per frame as the interpolation needs it: the same values as a mixed
  // array, without a second pass over the input. p is never negative, so truncation is floor.
  std::vector<float> out(n);
  float peak = 0;
  auto resample = [&](auto&& mono_at) {
    for (std::uint64_t i = 0; i < n; ++i) {
      // Linear interpolation between neighbouring frames. At 44100 Hz sample 1 lies at 2.75625, so
      // it is frame 2 plus 0.75625 of the step to frame 3.
      double p = static_cast<double>(rate) * static_cast<double>(i) / 16000.0;
      std::uint64_t i0 = std::min(static_cast<std::uint64_t>(p), m - 1);
      // Stays on the last frame at the end: 2 frames at 8000 Hz give 4 samples, and the last, at
      // 1.5, repeats frame 1.
      std::uint64_t i1 = std::min(i0 + 1, m - 1);
      float s0 = mono_at(i0);
      float s1 = i1 == i0 ? s0 : mono_at(i1);
      float v = s0 + (s1 - s0) * static_cast<float>(p - static_cast<double>(i0));
      if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
      out[i] = v;
    }
  };
  const float* in = interleaved.data();
  // One and two channels avoid the inner loop over channels; they add in the same order as mono,
  // so the values are the same.
  if (channels == 1) {
    resample([&](std::uint64_t f) { return (-0.0f + in[f]) / divisor; });
  } else if (channels == 2) {
    resample([&](std::uint64_t f) { return (-0.0f + in[2 * f] + in[2 * f + 1]) / divisor; });
  } else {
    resample(mono);
  }

  // Only ever scales down: a peak of 1.9 gives a factor of 0.5, and a quiet recording keeps its
  // level.
  if (peak != 0 && peak > kPeakLimit) {
    float factor = kPeakLimit / peak;
    for (float& v : out) v *= factor;
  }

  std::size_t first = out.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Measured after the scaling. A NaN fails the comparison and so does not count as loud.
    if (std::fabs(out[i]) >= kLoud) {
      first = i;
      break;
    }
  }
  if (first == out.size()) return unexpected(ErrorCode::no_speech);
  std::size_t last = first;
  // Runs from the last sample down and stops at first at the latest, which is known to be loud.
  for (std::size_t i = out.size(); i-- > first;) {
    if (std::fabs(out[i]) >= kLoud) {
      last = i;
      break;
    }
  }
  // With the first loud sample at 10000 the result starts at 6000; at 1000 it starts at 0. Nothing
  // is kept after the last loud sample.
  std::size_t start = first < kLeadIn ? 0 : first - kLeadIn;
  std::size_t end = last + 1;
  if (end - start < kMinimumSamples) return unexpected(ErrorCode::no_speech);
  if (start > 0)
    std::copy(out.begin() + static_cast<std::ptrdiff_t>(start),
              out.begin() + static_cast<std::ptrdiff_t>(end), out.begin());
  out.resize(end - start);
  return out;
}

expected<void, std::string> write_wav_file(const std::filesystem::path& path,
                                           std::span<const float> samples) {
  // An existing file or a symbolic link at this path makes the call fail instead of being written
  // to.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(std::string("open: ") + std::strerror(errno));
  auto fail = [&](const char* what) {
    // The message is built before the close, which may change errno.
    std::string message = std::string(what) + ": " + std::strerror(errno);
    ::close(fd);
    return unexpected(message);
  };

  // 12 bytes of RIFF header, 8 + 40 of format chunk and 8 of data chunk header, so the samples
  // start at byte 68.
  unsigned char header[68] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  put_u32(header + 16, 40);
  put_u16(header + 20, 0xFFFE);
  put_u16(header + 22, 1);
  put_u32(header + 24, kRecordingSampleRate);
  put_u32(header + 28, kRecordingSampleRate * 4);
  put_u16(header + 32, 4);
  put_u16(header + 34, 32);
  put_u16(header + 36, 22);
  put_u16(header + 38, 32);
  put_u32(header + 40, 1);
  static constexpr unsigned char kIeeeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::memcpy(header + 44, kIeeeFloat, 16);
  std::memcpy(header + 60, "data", 4);
  // The sizes are filled in once the samples are written.
  if (!write_all(fd, header, sizeof header)) return fail("write header");

  unsigned char buffer[8192];
  std::size_t used = 0;
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put_u32(buffer + used, bits);
    used += 4;
    // 8192 is a multiple of 4, so the buffer fills exactly, after 2048 samples.
    if (used == sizeof buffer) {
      if (!write_all(fd, buffer, used)) return fail("write samples");
      used = 0;
    }
  }
  if (used > 0 && !write_all(fd, buffer, used)) return fail("write samples");

  std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * 4;
  // Both sizes must fit in 32 bits. errno is set by hand because fail builds its message from it.
  if (data_bytes > 0xFFFFFFFFull - 60) {
    errno = EFBIG;
    return fail("size");
  }
  unsigned char size[4];
  // The RIFF size leaves out its own first 8 bytes, hence 60 plus the data: 16000 samples give
  // 64060 here and 64000 at byte 64.
  put_u32(size, static_cast<std::uint32_t>(60 + data_bytes));
  if (::pwrite(fd, size, 4, 4) != 4) return fail("write size");
  put_u32(size, static_cast<std::uint32_t>(data_bytes));
  if (::pwrite(fd, size, 4, 64) != 4) return fail("write size");
  // The mode given to open is narrowed by the umask; this sets it exactly.
  if (::fchmod(fd, 0600) != 0) return fail("chmod");
  if (::close(fd) != 0) return unexpected(std::string("close: ") + std::strerror(errno));
  return {};
}

expected<CapturedAudio, ErrorCode> stop_and_resample(AudioRecorder& recorder, bool salvage) {
  auto shared = recorder.shared();
  std::unique_ptr<detail::RecorderSession> session;
  {
    auto slot = shared->session.lock();
    if (!slot) return unexpected(ErrorCode::busy);
    // A lost session stays in the slot, so a later call with salvage can still fetch its audio.
    if (!salvage && **slot && (**slot)->core->stream_error.load(std::memory_order_acquire)) {
      return unexpected(ErrorCode::no_microphone);
    }
    session = std::move(**slot);
  }
  if (!session) return unexpected(ErrorCode::busy);

  bool done = detail::request_stop_and_wait(*session->core);
  // The device may also be lost while the stop is under way, so the flag is read again and the
  // session goes back for a later salvage.
  if (!salvage && (!done || session->core->stream_error.load(std::memory_order_acquire))) {
    auto slot = shared->session.lock();
    if (slot) **slot = std::move(session);
    return unexpected(ErrorCode::no_microphone);
  }
  // Not started means that start_capture_thread is still waiting for the report, so rate and
  // channels are not set yet.
  if (!session->started) return unexpected(ErrorCode::busy);

  std::vector<float> interleaved = session->core->buffer.copy_out();
  auto reduced = reduce_recording(interleaved, session->sample_rate, session->channels);
  // Frees the copy before the file is written; 900 s of 48000 Hz stereo take about 346 MB.
  interleaved = {};
  if (!reduced) return unexpected(reduced.error());

  // The recordings are private like everything else in the data directory.
  if (!store::ensure_private_directory(shared->temporary_dir)) {
    return unexpected(ErrorCode::disk_full);
  }
  CapturedAudio captured;
  captured.path = shared->temporary_dir / (uuid::new_v7() + ".wav");
  if (!write_wav_file(captured.path, *reduced)) return unexpected(ErrorCode::disk_full);
  // Read before the move below empties the vector. 24000 samples give 1500 ms.
  captured.duration_ms = static_cast<std::uint64_t>(reduced->size()) * 1000 / kRecordingSampleRate;
  captured.samples = std::move(*reduced);
  return captured;
}

}  // namespace corvane::audio
