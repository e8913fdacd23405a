// A meeting chunk's two files as recovery and transcription read them after a crash, a full disk
// or anyone's edit: the input is written once as a sidecar and once as a WAV. A sidecar that
// reads writes back as one that reads as the same chunk; samples read are at most 240000, each
// within -1..1; recovery changes nothing but a torn header's two sizes (and cuts an odd last
// byte), and a WAV it calls
// complete gives its samples to transcription.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_check.hpp"
#include "notetaker/chunk_files.hpp"

namespace {

using namespace corvane::notetaker;

const std::filesystem::path& work_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-fuzz-chunks-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(work_dir()); });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path& dir = work_dir();

  const std::filesystem::path sidecar = dir / "chunk.json";
  write_file(sidecar, bytes);
  if (auto chunk = read_chunk_sidecar(sidecar)) {
    FUZZ_CHECK(size <= 4096);
    const std::filesystem::path again = dir / "again.json";
    write_file(again, chunk_sidecar_json(*chunk));
    auto reread = read_chunk_sidecar(again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(*reread == *chunk);
  }

  const std::filesystem::path wav = dir / "chunk.wav";
  write_file(wav, bytes);
  if (auto samples = read_chunk_samples(wav)) {
    FUZZ_CHECK(samples->size() <= 240000);
    for (float s : *samples) FUZZ_CHECK(s >= -1.0001f && s <= 1.0001f);
  }
  const ChunkWavState state = recover_chunk_wav(wav);
  const std::string after = read_file(wav);
  // A torn WAV loses at most an odd last byte, never a sample.
  FUZZ_CHECK(after.size() == size || (after.size() + 1 == size && size % 2 == 1));
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Only the RIFF size (bytes 4 to 7) and the data size (40 to 43) may be mended.
    if ((i >= 4 && i < 8) || (i >= 40 && i < 44)) continue;
    FUZZ_CHECK(after[i] == bytes[i]);
  }
  if (state == ChunkWavState::complete) {
    auto samples = read_chunk_samples(wav);
    FUZZ_CHECK(samples.has_value());
    FUZZ_CHECK(!samples->empty() && samples->size() <= 240000);
  }
  return 0;
}
