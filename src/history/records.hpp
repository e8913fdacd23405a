// The records of the dictation history: a saved row as the pages see it (`DictationRecord`), the
// values the dictation pipeline hands over to save one (`NewDictation`), and the totals shown as
// statistics (`HistoryStats`), with the limits of the history and the JSON forms of the records
// that cross the command boundary (fields in declaration order, absent values as null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor_insertion/insertion_outcome.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::history {

// At most this many dictations are kept; saving one more removes the oldest.
inline constexpr std::int64_t HISTORY_RETENTION_LIMIT = 1000;
// One search answers at most this many records; the pages ask for more with the offset.
inline constexpr std::uint32_t HISTORY_PAGE_LIMIT = 100;

struct DictationRecord {
  std::string id;
  std::string created_at_utc;
  std::string transcript;
  std::optional<std::string> detected_language;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> source_app_name;
  std::optional<std::string> source_app_bundle_id;
  std::string model_id;
  std::string model_revision;
  // One of the insertion status texts; kept as stored.
  std::string insertion_status;
  // "audio/" + id + ".wav" when the recording was retained.
  std::optional<std::string> audio_relative_path;

  bool operator==(const DictationRecord&) const = default;
};
// The record's description (base/record_fields.hpp): its writer and its type at the command
// boundary are made from it.
#define CORVANE_DICTATION_RECORD_FIELDS(FIELD)                          \
  FIELD("id", id, unread, required)                                     \
  FIELD("created_at_utc", created_at_utc, unread, required)             \
  FIELD("transcript", transcript, unread, required)                     \
  FIELD("detected_language", detected_language, unread, required)       \
  FIELD("duration_ms", duration_ms, unread, required)                   \
  FIELD("source_app_name", source_app_name, unread, required)           \
  FIELD("source_app_bundle_id", source_app_bundle_id, unread, required) \
  FIELD("model_id", model_id, unread, required)                         \
  FIELD("model_revision", model_revision, unread, required)             \
  FIELD("insertion_status", insertion_status, unread, required)         \
  FIELD("audio_relative_path", audio_relative_path, unread, required)

struct NewDictation {
  std::string id;
  std::string created_at_utc;
  std::string transcript;
  std::optional<std::string> detected_language;
  std::uint64_t duration_ms = 0;
  // Absent when the receiving application is unknown: both source columns are then null.
  std::optional<editor_insertion::SourceApplication> source_app;
  std::string model_id;
  std::string model_revision;
  editor_insertion::InsertionStatus insertion_status = editor_insertion::InsertionStatus::inserted;
  std::optional<std::string> audio_relative_path;
  std::uint64_t words_corrected = 0;
  std::uint64_t dictionary_fixes = 0;
};

struct HistoryStats {
  std::uint64_t total_words = 0;
  std::uint32_t average_wpm = 0;
  std::uint32_t current_streak_days = 0;
  std::uint64_t words_corrected = 0;
  std::uint64_t dictionary_fixes = 0;

  bool operator==(const HistoryStats&) const = default;
};

// The record's one description (base/record_fields.hpp): its writer and its type at the
// command boundary are made from it.
#define CORVANE_HISTORY_STATS_FIELDS(FIELD)                                   \
  FIELD("total_words", total_words, json::read_u64, required)                 \
  FIELD("average_wpm", average_wpm, json::read_u32, required)                 \
  FIELD("current_streak_days", current_streak_days, json::read_u32, required) \
  FIELD("words_corrected", words_corrected, json::read_u64, required)         \
  FIELD("dictionary_fixes", dictionary_fixes, json::read_u64, required)

void write_value(json::Writer& w, const DictationRecord& record);
void write_value(json::Writer& w, const HistoryStats& stats);

}  // namespace corvane::history
