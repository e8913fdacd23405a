// The note-taker's shared vocabulary: its error codes, the sources and summary states of the
// tables, and the records that carry a meeting note, a transcript segment and a pending audio
// chunk.
//
// Every enumeration crosses the command boundary and the tables as its text; reading a text that
// is not one of the listed ones fails (the store reports such a row as "storage"). The records'
// JSON forms are objects with their fields in declaration order, written by the one JSON writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_writer.hpp"
#include "base/record_description.hpp"

namespace corvane::notetaker {

// The error of every note-taker operation; its numeric code is its position.
enum class NotetakerError : std::uint8_t {
  storage,
  audio_cleanup_failed,
  busy,
  not_found,
  microphone_denied,
  system_audio_denied,
  device_unavailable,
  microphone_unavailable,
  system_audio_unavailable,
  capture_failed,
  speech_unavailable,
  speech_failed,
  summary_unavailable,
  summary_not_enabled,
  summary_device_not_eligible,
  summary_model_not_ready,
  summary_failed,
  empty_transcript,
  edited_summary,
  stale_result,
};
inline constexpr std::size_t kNotetakerErrorCount = 20;

template <class T>
using NotetakerResult = expected<T, NotetakerError>;

enum class NotetakerSource : std::uint8_t { microphone, system_audio, gap };

enum class NotetakerSummaryStatus : std::uint8_t {
  none,
  generating,
  ready,
  unavailable,
  failed,
  stale,
};

std::string_view error_name(NotetakerError error);
// Every error's name, in the enumeration's order.
std::span<const std::string_view> error_names();
std::string_view source_name(NotetakerSource source);
std::string_view summary_status_name(NotetakerSummaryStatus status);
std::span<const std::string_view> source_names();
std::span<const std::string_view> summary_status_names();
inline auto describe_enum(records::Type<NotetakerError>) {
  return records::enumeration<NotetakerError>("NotetakerError", error_names());
}
inline auto describe_enum(records::Type<NotetakerSource>) {
  return records::enumeration<NotetakerSource>("NotetakerSource", source_names());
}
inline auto describe_enum(records::Type<NotetakerSummaryStatus>) {
  return records::enumeration<NotetakerSummaryStatus>("NotetakerSummaryStatus",
                                                      summary_status_names());
}
std::optional<NotetakerError> parse_error(std::string_view text);
std::optional<NotetakerSource> parse_source(std::string_view text);
std::optional<NotetakerSummaryStatus> parse_summary_status(std::string_view text);

struct NotetakerSegment {
  std::string id;
  NotetakerSource source = NotetakerSource::microphone;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::string text;

  bool operator==(const NotetakerSegment&) const = default;
};
inline auto describe_record(records::Type<NotetakerSegment>) {
  using R = NotetakerSegment;
  return records::record<R>(
      "NotetakerSegment", records::member("id", &R::id), records::member("source", &R::source),
      records::member("start_ms", &R::start_ms), records::member("end_ms", &R::end_ms),
      records::member("text", &R::text));
}

struct NotetakerNote {
  std::string id;
  std::string title;
  std::string thoughts;
  std::string summary;
  bool summary_edited = false;
  NotetakerSummaryStatus summary_status = NotetakerSummaryStatus::none;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::uint64_t duration_ms = 0;
  // Ordered by start_ms, then source text ("gap", "microphone", "system_audio"), then id.
  std::vector<NotetakerSegment> segments;
  // The note's edit revision; the transcript revision is never shown.
  std::int64_t revision = 0;
  std::string locale;
  std::uint32_t pending_audio_chunks = 0;

  bool operator==(const NotetakerNote&) const = default;
};
inline auto describe_record(records::Type<NotetakerNote>) {
  using R = NotetakerNote;
  return records::record<R>(
      "NotetakerNote", records::member("id", &R::id), records::member("title", &R::title),
      records::member("thoughts", &R::thoughts), records::member("summary", &R::summary),
      records::member("summary_edited", &R::summary_edited),
      records::member("summary_status", &R::summary_status),
      records::member("created_at", &R::created_at), records::member("updated_at", &R::updated_at),
      records::member("duration_ms", &R::duration_ms), records::member("segments", &R::segments),
      records::member("revision", &R::revision), records::member("locale", &R::locale),
      records::member("pending_audio_chunks", &R::pending_audio_chunks));
}

// One recorded chunk waiting for transcription: a notetaker_chunks row and its sidecar file.
struct PendingNotetakerChunk {
  std::string id;
  std::string note_id;
  NotetakerSource source = NotetakerSource::microphone;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  // The WAV's bare file name: the id followed by ".wav".
  std::string path;
  std::string locale;

  bool operator==(const PendingNotetakerChunk&) const = default;
};

// Enumerations as their JSON strings.
void write_value(json::Writer& w, NotetakerError error);
void write_value(json::Writer& w, NotetakerSource source);
void write_value(json::Writer& w, NotetakerSummaryStatus status);
void write_value(json::Writer& w, const PendingNotetakerChunk& chunk);

}  // namespace corvane::notetaker
