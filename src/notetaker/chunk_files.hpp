// A meeting chunk on disk: the WAV of its audio and the JSON sidecar that places it in its note,
// both in the flat "notetaker-audio" directory and named after the chunk id.
//
// The WAV is 16-bit integer PCM, mono, 16000 Hz, with the plain 44-byte header. The sidecar is
// the compact JSON object of the seven PendingNotetakerChunk fields in their order; it is written
// to a temporary file, flushed, renamed into place and its directory flushed. The WAV is written
// after the sidecar, then it and the directory are flushed, so a row that names a chunk is only
// written once its files are durable. Every file is opened without following links and checked
// to be a regular file. Failures are "storage", except removal failures other than a missing
// file, which are "audio_cleanup_failed". Only the chunk writer creates chunk files; the
// functions keep no state and are safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notetaker/records.hpp"

namespace corvane::notetaker {

inline constexpr std::uint32_t kChunkSampleRate = 16000;
inline constexpr std::uint64_t kMaxChunkSamples = 240000;
inline constexpr std::uint64_t kMaxChunkSpanMs = 15000;
inline constexpr std::uintmax_t kMaxSidecarBytes = 4096;

// 4 to 99 bytes of ASCII letters, digits, '-' and '.', ending in ".wav", without "..".
bool is_safe_chunk_file_name(std::string_view name);
// The path is a safe name equal to id + ".wav", the id is letters, digits and '-', the source is
// not gap, start < end <= INT64_MAX, the span at most 15000 ms, the locale 1 to 128 bytes.
bool pending_chunk_is_valid(const PendingNotetakerChunk& chunk);
// dir / (name with ".json" for ".wav"), for a safe chunk file name only.
NotetakerResult<std::filesystem::path> chunk_sidecar_path(const std::filesystem::path& dir,
                                                          std::string_view name);

// One captured sample as stored: clamped to -1..1, multiplied by 32767 in 32-bit float, rounded
// half away from zero and saturated; NaN is 0.
std::int16_t chunk_sample(float sample);

// The compact sidecar text of the chunk.
std::string chunk_sidecar_json(const PendingNotetakerChunk& chunk);
// The 44-byte header for `sample_count` samples.
std::string chunk_wav_header(std::uint64_t sample_count);

// Creates dir (0700) when missing, writes the sidecar to a fresh ".tmp" file, flushes it,
// renames it to id + ".json" and flushes dir. A failure before the rename removes the temporary
// file.
NotetakerResult<void> write_chunk_sidecar(const std::filesystem::path& dir,
                                          const PendingNotetakerChunk& chunk,
                                          const std::filesystem::path& sidecar_path);
// Writes the WAV (0600) with the header's sizes 0 first, then the samples, then the sizes, and
// flushes the file and its directory. A failure leaves what was written.
NotetakerResult<void> write_chunk_wav(const std::filesystem::path& wav_path,
                                      std::span<const float> samples);

// The sidecar as written: a regular file of at most 4096 bytes holding one JSON object with the
// seven keys once each (others are skipped), exact types, no negative numbers, nothing but white
// space after it. Does not apply pending_chunk_is_valid.
NotetakerResult<PendingNotetakerChunk> read_chunk_sidecar(const std::filesystem::path& path);

// The samples for transcription: a parsable header, 1 channel, 16000 Hz, 16-bit (or 8-bit)
// integer samples, at most 240000 of them (0 is fine), each s / 32767. Any failure is
// "speech_failed".
NotetakerResult<std::vector<float>> read_chunk_samples(const std::filesystem::path& wav_path);
// What recovery finds in a chunk's WAV.
enum class ChunkWavState {
  complete,  // 1 channel, 16000 Hz, 16 bits, 1 to 240000 samples, all readable
  no_audio,  // at most the header this program writes, and not one whole sample after it
  damaged,   // anything else: another format, more than 240000 samples, unreadable
};
// The recovery check. A WAV torn by a crash or a cut (the plain header this program writes, whose
// data size is 0 or more than the bytes after it) is mended first, so that the samples it holds
// are read, not an empty recording: its sizes are set to the whole samples on disk (an odd last
// byte is cut off) and the file is flushed. Nothing else is ever changed.
ChunkWavState recover_chunk_wav(const std::filesystem::path& wav_path);

// Where recovery sets aside a sidecar that cannot be read as its chunk's, or whose chunk's audio
// is damaged: the sidecar's name followed by this (a shorter name ending in it where that one is
// too long or taken), which no pass reads as a sidecar again.
inline constexpr std::string_view kSetAsideSuffix = ".unreadable";

// Removes dir/name, then its sidecar and a sidecar set aside; a file already gone counts as
// removed.
NotetakerResult<void> remove_chunk_files(const std::filesystem::path& dir, std::string_view name);

}  // namespace corvane::notetaker
