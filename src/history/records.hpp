// The records of the dictation history: a saved row as the pages see it (`DictationRecord`), the
// values the dictation pipeline hands over to save one (`NewDictation`), and the totals shown as
// statistics (`HistoryStats`), with the limits of the history and the JSON forms of the records
// that cross the command boundary (fields in declaration order, absent values as null).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record_description.hpp"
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
inline auto describe_record(records::Type<DictationRecord>) {
  using R = DictationRecord;
  return records::record<R>("DictationRecord", records::member("id", &R::id),
                            records::member("created_at_utc", &R::created_at_utc),
                            records::member("transcript", &R::transcript),
                            records::member("detected_language", &R::detected_language),
                            records::member("duration_ms", &R::duration_ms),
                            records::member("source_app_name", &R::source_app_name),
                            records::member("source_app_bundle_id", &R::source_app_bundle_id),
                            records::member("model_id", &R::model_id),
                            records::member("model_revision", &R::model_revision),
                            records::member("insertion_status", &R::insertion_status),
                            records::member("audio_relative_path", &R::audio_relative_path));
}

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

// The record's one description (base/record_description.hpp): its writer and its type at the
// command boundary are made from it.
inline auto describe_record(records::Type<HistoryStats>) {
  using R = HistoryStats;
  return records::record<R>("HistoryStats", records::member("total_words", &R::total_words),
                            records::member("average_wpm", &R::average_wpm),
                            records::member("current_streak_days", &R::current_streak_days),
                            records::member("words_corrected", &R::words_corrected),
                            records::member("dictionary_fixes", &R::dictionary_fixes));
}

}  // namespace corvane::history
