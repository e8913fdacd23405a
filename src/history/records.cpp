#include "history/records.hpp"

#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::history {

void write_value(json::Writer& w, const DictationRecord& record) {
  w.begin_object();
  w.field("id", record.id);
  w.field("created_at_utc", record.created_at_utc);
  w.field("transcript", record.transcript);
  w.field("detected_language", record.detected_language);
  w.field("duration_ms", record.duration_ms);
  w.field("source_app_name", record.source_app_name);
  w.field("source_app_bundle_id", record.source_app_bundle_id);
  w.field("model_id", record.model_id);
  w.field("model_revision", record.model_revision);
  w.field("insertion_status", record.insertion_status);
  w.field("audio_relative_path", record.audio_relative_path);
  w.end_object();
}

void write_value(json::Writer& w, const HistoryStats& record) {
  w.begin_object();
  CORVANE_HISTORY_STATS_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

}  // namespace corvane::history
