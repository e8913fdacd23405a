#include "history/records.hpp"

#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::history {

void write_value(json::Writer& w, const DictationRecord& record) {
  w.begin_object();
  CORVANE_DICTATION_RECORD_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_value(json::Writer& w, const HistoryStats& record) {
  w.begin_object();
  CORVANE_HISTORY_STATS_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

}  // namespace corvane::history
