/*
 * Writes, reads, repairs and deletes the files of one audio chunk: a mono 16-bit WAV and a JSON
 * sidecar with the same stem. A WAV is written in place under a header that declares no audio, and
 * its sizes are patched in last; recover_chunk_wav relies on this to recognise an interrupted
 * write and derives the sizes from the file's length. A sidecar is written under a temporary name
 * and renamed. The WAV readers share one walk over the RIFF chunks that leaves the descriptor at
 * the first sample, so the sample loop must follow it directly.
 */
#include "notetaker/chunk_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "store/private_files.hpp"

namespace corvane::notetaker {
namespace {

// Made up of 12 bytes for RIFF and WAVE, 24 for the "fmt " chunk and 8 for the head of "data".
constexpr std::size_t kWavHeaderBytes = 44;
// A multiple of both sample widths, so a full block does not split a sample.
constexpr std::size_t kReadBufferBytes = 8192;

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// These helpers spell out the little-endian order WAVE uses, whatever the machine's own: 0x1234 is
// stored as 34 12. The string must already reach past the bytes written.
void put_u16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint16_t get_u16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get_u32(const unsigned char* p) {
  // Each byte is widened before its shift, because a promoted int shifted by 24 could reach the
  // sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// fsync, retried while interrupted: the full device flush of this system.
bool flush_to_device(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Reads exactly `size` bytes unless the file ends first; false on an error or a short read.
bool read_exact(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool skip_bytes(int fd, std::uint64_t size) {
  // Seeking past the end of a file succeeds, so a size that is too large shows up only when the
  // next read finds nothing.
  return ::lseek(fd, static_cast<off_t>(size), SEEK_CUR) >= 0;
}

// The parts of a WAVE file the readers look at, with the descriptor at the first sample.
struct WavLayout {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  std::uint32_t data_bytes = 0;
};

// Walks the RIFF chunks up to "data"; chunks other than "fmt " are skipped.
std::optional<WavLayout> read_wav_layout(int fd) {
  unsigned char riff[12];
  if (!read_exact(fd, riff, sizeof riff)) return std::nullopt;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WavLayout layout;
  bool have_format = false;
  for (;;) {
    unsigned char head[8];
    if (!read_exact(fd, head, sizeof head)) return std::nullopt;
    const std::uint32_t size = get_u32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return std::nullopt;
      unsigned char format[16];
      if (!read_exact(fd, format, sizeof format)) return std::nullopt;
      if (get_u16(format) != 1) return std::nullopt;  // integer PCM only
      layout.channels = get_u16(format + 2);
      layout.sample_rate = get_u32(format + 4);
      layout.bits = get_u16(format + 14);
      // RIFF pads a chunk of odd size with one byte its size leaves out. A size of 17 therefore
      // skips 2 more bytes after the 16 already read.
      if (!skip_bytes(fd, size - 16 + (size & 1))) return std::nullopt;
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      // Without a format the fields would still be zero, so "fmt " has to come before "data".
      if (!have_format) return std::nullopt;
      // The size is taken as declared, not compared with the file's length; a shorter file fails
      // later, when its samples are read.
      layout.data_bytes = size;
      return layout;
    } else if (!skip_bytes(fd, static_cast<std::uint64_t>(size) + (size & 1))) {
      return std::nullopt;
    }
  }
}

std::optional<UniqueFd> open_for_reading(const std::filesystem::path& path) {
  auto fd = store::open_regular_file(path, O_RDONLY);
  if (!fd) return std::nullopt;
  return std::move(*fd);
}

// Calls `sample(bytes)` for each stored sample of `bytes_per_sample` bytes, reading in blocks.
template <class F>
bool for_each_sample(int fd, std::uint64_t count, std::size_t bytes_per_sample, F&& sample) {
  unsigned char buffer[kReadBufferBytes];
  const std::size_t per_block = sizeof buffer / bytes_per_sample;
  std::uint64_t left = count;
  // 10,000 samples of 2 bytes arrive in blocks of 4,096, 4,096 and 1,808. When a later block
  // fails, `sample` has already run for the earlier ones, so callers must drop what they gathered.
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, per_block));
    if (!read_exact(fd, buffer, n * bytes_per_sample)) return false;
    for (std::size_t i = 0; i < n; ++i) sample(buffer + i * bytes_per_sample);
    left -= n;
  }
  return true;
}

NotetakerResult<void> storage() { return unexpected(NotetakerError::storage); }

}  // namespace

bool is_safe_chunk_file_name(std::string_view name) {
  // The shortest name that passes is ".wav" itself; pending_chunk_is_valid rules it out through
  // the empty id.
  if (name.size() < 4 || name.size() > 99) return false;
  if (!name.ends_with(".wav")) return false;
  // With "/" outside the allowed characters and ".." refused, a name joined to a directory cannot
  // lead out of it.
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (!is_ascii_alnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

bool pending_chunk_is_valid(const PendingNotetakerChunk& c) {
  if (!is_safe_chunk_file_name(c.path)) return false;
  if (c.id.empty()) return false;
  for (char ch : c.id) {
    if (!is_ascii_alnum(ch) && ch != '-') return false;
  }
  // Ties the file to the id, which also limits the id to 95 characters through the name's limit of
  // 99.
  if (c.path != c.id + ".wav") return false;
  if (c.source == NotetakerSource::gap) return false;
  // Must come before the span test, whose unsigned subtraction would wrap for an end before the
  // start.
  if (c.start_ms >= c.end_ms) return false;
  // Keeps both times within a signed 64-bit integer, as the start is already known to be smaller.
  if (c.end_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  if (c.end_ms - c.start_ms > kMaxChunkSpanMs) return false;
  return !c.locale.empty() && c.locale.size() <= 128;
}

NotetakerResult<std::filesystem::path> chunk_sidecar_path(const std::filesystem::path& dir,
                                                          std::string_view name) {
  if (!is_safe_chunk_file_name(name)) return unexpected(NotetakerError::storage);
  // The name check guarantees the four characters cut here: "a1.wav" becomes "a1.json".
  std::string sidecar(name.substr(0, name.size() - 4));
  sidecar += ".json";
  return dir / sidecar;
}

std::int16_t chunk_sample(float sample) {
  // Must come first: fmax ignores a NaN and returns its other argument, so it would turn into full
  // negative volume instead of silence.
  if (std::isnan(sample)) return 0;
  const float clamped = std::fmin(1.0f, std::fmax(-1.0f, sample));
  // Both directions scale by 32767, so -1 gives -32767. A sample of 0.5 gives 16383.5, which
  // rounds away from zero to 16384.
  const float scaled = std::round(clamped * 32767.0f);
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(scaled);
}

std::string chunk_sidecar_json(const PendingNotetakerChunk& chunk) {
  json::Writer w;
  write_value(w, chunk);
  return w.take();
}

std::string chunk_wav_header(std::uint64_t sample_count) {
  // The sizes are 32-bit, so twice the count plus 36 must fit. 1,000 samples give a data size of
  // 2,000 and a RIFF size of 2,036, which leaves out the file's first 8 bytes.
  const auto data = static_cast<std::uint32_t>(sample_count * 2);
  std::string h(kWavHeaderBytes, '\0');
  std::memcpy(h.data(), "RIFF", 4);
  put_u32(h, 4, 36 + data);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  // A 16-byte format follows: integer PCM, one channel, the rate, bytes per second, 2 bytes per
  // frame and 16 bits per sample.
  put_u32(h, 16, 16);
  put_u16(h, 20, 1);
  put_u16(h, 22, 1);
  put_u32(h, 24, kChunkSampleRate);
  put_u32(h, 28, kChunkSampleRate * 2);
  put_u16(h, 32, 2);
  put_u16(h, 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h, 40, data);
  return h;
}

NotetakerResult<void> write_chunk_sidecar(const std::filesystem::path& dir,
                                          const PendingNotetakerChunk& chunk,
                                          const std::filesystem::path& sidecar_path) {
  if (!store::ensure_private_directory(dir)) return storage();
  // In the same directory as the target, because a rename replaces a file in one step only within
  // one file system.
  const std::filesystem::path temporary = dir / (uuid::new_v7() + ".tmp");
  auto fd = store::open_private_file(temporary, O_WRONLY | O_CREAT | O_EXCL);
  if (!fd) return storage();
  auto fail = [&]() -> NotetakerResult<void> {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return storage();
  };
  if (!store::write_all(fd->get(), chunk_sidecar_json(chunk))) return fail();
  // Flushed before the rename, so the final name is not given to contents that are still waiting
  // to be written.
  if (!flush_to_device(fd->get())) return fail();
  if (::rename(temporary.c_str(), sidecar_path.c_str()) != 0) return fail();
  // The sidecar is in place; a failed directory flush leaves it there.
  if (!store::fsync_directory(dir)) return storage();
  return {};
}

NotetakerResult<void> write_chunk_wav(const std::filesystem::path& wav_path,
                                      std::span<const float> samples) {
  auto fd = store::open_private_file(wav_path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return storage();
  // Declares a data size of 0, which marks the file as unfinished until the sizes are patched. A
  // failure from here on leaves the partial file where it is.
  if (!store::write_all(fd->get(), chunk_wav_header(0))) return storage();
  std::string block;
  block.reserve(kReadBufferBytes);
  for (float s : samples) {
    // The unsigned cast keeps the bit pattern: -2 becomes 0xFFFE and is stored as FE FF.
    const auto v = static_cast<std::uint16_t>(chunk_sample(s));
    block.push_back(static_cast<char>(v & 0xFF));
    block.push_back(static_cast<char>(v >> 8));
    if (block.size() >= kReadBufferBytes) {
      if (!store::write_all(fd->get(), block)) return storage();
      block.clear();
    }
  }
  if (!block.empty() && !store::write_all(fd->get(), block)) return storage();
  const std::string header = chunk_wav_header(samples.size());
  // Only the two sizes differ from the header already on file, so only bytes 4 to 7 and 40 to 43
  // are rewritten. With no samples they keep their values.
  if (::pwrite(fd->get(), header.data() + 4, 4, 4) != 4) return storage();
  if (::pwrite(fd->get(), header.data() + 40, 4, 40) != 4) return storage();
  if (!flush_to_device(fd->get())) return storage();
  if (!store::fsync_directory(wav_path.parent_path())) return storage();
  return {};
}

NotetakerResult<PendingNotetakerChunk> read_chunk_sidecar(const std::filesystem::path& path) {
  auto fd = open_for_reading(path);
  if (!fd) return unexpected(NotetakerError::storage);
  struct stat st {};
  // The size is limited before the buffer is allocated, so an oversized file costs no memory.
  if (::fstat(fd->get(), &st) != 0 || st.st_size < 0 ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxSidecarBytes) {
    return unexpected(NotetakerError::storage);
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (!read_exact(fd->get(), reinterpret_cast<unsigned char*>(text.data()), text.size())) {
    return unexpected(NotetakerError::storage);
  }
  auto value = json::parse_strict(text);
  if (!value || !value->is_object()) return unexpected(NotetakerError::storage);
  const json::Value& o = *value;
  auto id = json::get_string(o, "id");
  auto note_id = json::get_string(o, "note_id");
  auto source_text = json::get_string(o, "source");
  auto start = json::get_uint64(o, "start_ms");
  auto end = json::get_uint64(o, "end_ms");
  auto wav = json::get_string(o, "path");
  auto locale = json::get_string(o, "locale");
  // A field that could not be read fails the whole sidecar. Ranges and names are not tested here;
  // pending_chunk_is_valid does that.
  if (!id || !note_id || !source_text || !start || !end || !wav || !locale) {
    return unexpected(NotetakerError::storage);
  }
  auto source = parse_source(*source_text);
  if (!source) return unexpected(NotetakerError::storage);
  return PendingNotetakerChunk{std::move(*id), std::move(*note_id), *source,           *start,
                               *end,           std::move(*wav),     std::move(*locale)};
}

NotetakerResult<std::vector<float>> read_chunk_samples(const std::filesystem::path& wav_path) {
  const auto failed = unexpected(NotetakerError::speech_failed);
  auto fd = open_for_reading(wav_path);
  if (!fd) return failed;
  auto layout = read_wav_layout(fd->get());
  if (!layout || layout->channels != 1 || layout->sample_rate != kChunkSampleRate) return failed;
  if (layout->bits != 16 && layout->bits != 8) return failed;
  const std::size_t width = layout->bits / 8;
  // The division drops an odd last byte of 16-bit data.
  const std::uint64_t count = layout->data_bytes / width;
  // Tested before the reserve, because the count comes from the file's own header and could ask
  // for gigabytes.
  if (count > kMaxChunkSamples) return failed;
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(count));
  const bool read = for_each_sample(fd->get(), count, width, [&](const unsigned char* p) {
    // WAVE stores 8-bit samples unsigned with silence at 128, so 128 gives 0, while 16-bit samples
    // are signed. A 16-bit -32768 comes out slightly below -1.
    const int value = width == 2 ? static_cast<std::int16_t>(get_u16(p)) : p[0] - 128;
    samples.push_back(static_cast<float>(value) / 32767.0f);
  });
  if (!read) return failed;
  return samples;
}

ChunkWavState recover_chunk_wav(const std::filesystem::path& wav_path) {
  auto fd = store::open_regular_file(wav_path, O_RDWR);
  if (!fd) return ChunkWavState::damaged;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return ChunkWavState::damaged;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The header as this program writes it, the two sizes aside.
  const std::string ours = chunk_wav_header(0);
  // A file shorter than the header is compared as far as it goes, so an empty one counts as ours
  // and ends as no_audio.
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kWavHeaderBytes)), '\0');
  if (!read_exact(fd->get(), reinterpret_cast<unsigned char*>(head.data()), head.size())) {
    return ChunkWavState::damaged;
  }
  bool our_header = true;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const bool a_size = (i >= 4 && i < 8) || i >= 40;
    if (!a_size && head[i] != ours[i]) our_header = false;
  }
  // A file with any other header is not changed; only the reading below judges it.
  if (our_header) {
    if (size < kWavHeaderBytes + 2) return ChunkWavState::no_audio;
    const std::uint64_t held = (size - kWavHeaderBytes) / 2;
    const std::uint32_t declared =
        get_u32(reinterpret_cast<const unsigned char*>(head.data()) + 40);
    // A declared size between 1 and what is held stands. For a file of 1,045 bytes declaring 0,
    // 500 samples are held, so it is cut to 1,044 bytes and declares 1,000. A file with too many
    // samples is not mended and ends as damaged.
    if ((declared == 0 || declared > held * 2) && held <= kMaxChunkSamples) {
      const std::string mended = chunk_wav_header(held);
      // The data size is written after the cut and the RIFF size, so a repair broken off before it
      // is still recognised next time.
      if (::ftruncate(fd->get(), static_cast<off_t>(kWavHeaderBytes + held * 2)) != 0 ||
          ::pwrite(fd->get(), mended.data() + 4, 4, 4) != 4 ||
          ::pwrite(fd->get(), mended.data() + 40, 4, 40) != 4 || !flush_to_device(fd->get())) {
        return ChunkWavState::damaged;
      }
    }
  }
  // Reading the header moved the file position, and the walk has to begin at "RIFF".
  if (::lseek(fd->get(), 0, SEEK_SET) != 0) return ChunkWavState::damaged;
  auto layout = read_wav_layout(fd->get());
  if (!layout || layout->channels != 1 || layout->sample_rate != kChunkSampleRate ||
      layout->bits != 16) {
    return ChunkWavState::damaged;
  }
  const std::uint64_t count = layout->data_bytes / 2;
  if (count < 1 || count > kMaxChunkSamples) return ChunkWavState::damaged;
  // The values are ignored; reading them proves that the file holds as many samples as it
  // declares.
  if (!for_each_sample(fd->get(), count, 2, [](const unsigned char*) {})) {
    return ChunkWavState::damaged;
  }
  return ChunkWavState::complete;
}

NotetakerResult<void> remove_chunk_files(const std::filesystem::path& dir, std::string_view name) {
  auto sidecar = chunk_sidecar_path(dir, name);
  if (!sidecar) return unexpected(sidecar.error());
  const std::filesystem::path set_aside(sidecar->native() + std::string(kSetAsideSuffix));
  for (const std::filesystem::path& file : {dir / std::string(name), *sidecar, set_aside}) {
    // A missing file counts as removed, so the call can be repeated after a partial failure. The
    // first real error stops the loop and leaves the later files, with the WAV tried before its
    // sidecar.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      return unexpected(NotetakerError::audio_cleanup_failed);
    }
  }
  return {};
}

}  // namespace corvane::notetaker
