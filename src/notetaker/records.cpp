/*
 * Turns the note-taker's enumerations into text and back, and writes them and a pending chunk as
 * JSON. Three constant tables hold the texts. The name, list and parse functions all read the same
 * table, so the two directions cannot drift apart, and the JSON writers for enumerations go
 * through the name functions.
 */
#include "notetaker/records.hpp"

#include "base/enum_names.hpp"

namespace corvane::notetaker {
namespace {

// The texts stand in the enumerators' order, since a text is tied to its error by position alone:
// "storage" is 0 and "stale_result" is 19. A new error needs its text at the same place here, and
// one added at the end also changes the last enumerator named in the type.
constexpr EnumNames<NotetakerError, NotetakerError::stale_result> kErrorNames{
    "storage",
    "audio_cleanup_failed",
    "busy",
    "not_found",
    "microphone_denied",
    "system_audio_denied",
    "device_unavailable",
    "microphone_unavailable",
    "system_audio_unavailable",
    "capture_failed",
    "speech_unavailable",
    "speech_failed",
    "summary_unavailable",
    "summary_not_enabled",
    "summary_device_not_eligible",
    "summary_model_not_ready",
    "summary_failed",
    "empty_transcript",
    "edited_summary",
    "stale_result",
};
// Changing a text also affects sorting: segments with equal start_ms are ordered by source text,
// so "gap" comes before "microphone" although its enumerator is last.
constexpr EnumNames<NotetakerSource, NotetakerSource::gap> kSourceNames{"microphone",
                                                                        "system_audio", "gap"};
constexpr EnumNames<NotetakerSummaryStatus, NotetakerSummaryStatus::stale> kSummaryStatusNames{
    "none", "generating", "ready", "unavailable", "failed", "stale",
};

}  // namespace

std::string_view error_name(NotetakerError error) { return kErrorNames.name(error); }
std::span<const std::string_view> error_names() { return kErrorNames.names(); }
std::string_view source_name(NotetakerSource source) { return kSourceNames.name(source); }
std::span<const std::string_view> source_names() { return kSourceNames.names(); }
std::span<const std::string_view> summary_status_names() { return kSummaryStatusNames.names(); }
std::string_view summary_status_name(NotetakerSummaryStatus status) {
  return kSummaryStatusNames.name(status);
}

// An optional result lets the caller tell an unlisted text from "storage", whose value is zero.
std::optional<NotetakerError> parse_error(std::string_view text) { return kErrorNames.parse(text); }
std::optional<NotetakerSource> parse_source(std::string_view text) {
  return kSourceNames.parse(text);
}
std::optional<NotetakerSummaryStatus> parse_summary_status(std::string_view text) {
  return kSummaryStatusNames.parse(text);
}

void write_value(json::Writer& w, NotetakerError error) { w.string(error_name(error)); }
void write_value(json::Writer& w, NotetakerSource source) { w.string(source_name(source)); }
void write_value(json::Writer& w, NotetakerSummaryStatus status) {
  w.string(summary_status_name(status));
}

// This record has no describe_record, so its fields are listed by hand, and a new member must be
// added here too.
void write_value(json::Writer& w, const PendingNotetakerChunk& c) {
  w.begin_object();
  w.field("id", c.id);
  w.field("note_id", c.note_id);
  w.field("source", c.source);
  w.field("start_ms", c.start_ms);
  w.field("end_ms", c.end_ms);
  w.field("path", c.path);
  w.field("locale", c.locale);
  w.end_object();
}

}  // namespace corvane::notetaker
