// The exact bytes of every record that crosses the boundary, each written from an instance whose
// members all differ from their defaults: the pages read these texts, so a writer made from a
// record's table must write what the record has always written. And each text is what the
// boundary's description of its type (the pages' generated types) says it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "audio/devices.hpp"
#include "audio/recorder.hpp"
#include "base/json_writer.hpp"
#include "bindings/type_registry.hpp"
#include "dictation/snapshot.hpp"
#include "dictionary/entry.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "editor_insertion/local_dictation_request.hpp"
#include "editor_insertion/request_event.hpp"
#include "events/payloads.hpp"
#include "history/records.hpp"
#include "lib/boundary_types.hpp"
#include "lib/command_table.hpp"
#include "lib/notetaker_events.hpp"
#include "model_store/download_snapshot.hpp"
#include "notetaker/records.hpp"
#include "notetaker/services.hpp"
#include "permissions/permissions.hpp"
#include "scratchpad/notes.hpp"
#include "settings/app_settings.hpp"
#include "settings/languages.hpp"
#include "settings/onboarding.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/tap.hpp"
#include "snippets/store.hpp"
#include "transcription/registry.hpp"
#include "windows/close_states.hpp"
#include "windows/hub.hpp"

namespace corvane {
namespace {

// Joins a record to its fixed text. Both the byte test and the description test walk the same
// cases, so one entry gives a record both checks.
struct Case {
  // The first word must be the described name of the type, because the description test looks it
  // up; anything after a space only tells variants apart. "DictationSnapshot idle" is looked up as
  // "DictationSnapshot".
  std::string_view name;
  // Deferred, so the writer runs inside the test that compares its result and not while the list
  // is being built.
  std::function<std::string()> write;
  std::string_view bytes;
};

// Erases the record's type so that different records fit in one list. The writer is chosen by `T`,
// so an event that wraps another value has to be passed as the event itself.
template <class T>
std::function<std::string()> text_of(T value) {
  // The closure owns its record, so the temporaries passed in the list may die at once.
  // `std::function` needs a copyable closure, hence a copyable record.
  return [value = std::move(value)] { return json::to_text(value); };
}

// The quotes in the name make every text that contains this application test string escaping as
// well.
const editor_insertion::SourceApplication kApp{"Editor \"One\"", "org.example.editor"};

// Filled by position, so the order must follow the record's members. The four numbers differ (2
// words, 1500 ms, 3 corrected, 4 fixes), so a swap of two members shows in the text.
dictation::PracticeOutput practice_output() {
  return {
      "session-1", "job-1", "Hello there", "<p>Hello there</p>", "en", 2, 1500, "model-a", "rev-2",
      3,           4};
}

// Has one block of each kind, a span with a link and one without, and a last list item with no
// spans. The missing link must be written as null and the empty item as `"spans":[]`, not left
// out.
snippets::SnippetDocument snippet_document() {
  snippets::SnippetSpan bold{"Bold", true, false, std::nullopt};
  snippets::SnippetSpan link{"site", false, true, "https://example.org/"};
  return {
      {snippets::Paragraph{{bold, link}}, snippets::BulletList{{snippets::SnippetListItem{{bold}}}},
       snippets::OrderedList{{snippets::SnippetListItem{{link}}, snippets::SnippetListItem{}}}}};
}

// The two spans carry opposite flags (bold and underline against italic), so a flag written under
// the wrong key shows. The second block is empty and must still write its `spans`.
scratchpad::ScratchpadDocument scratchpad_document() {
  return {{scratchpad::ScratchpadBlock{scratchpad::ScratchpadBlockKind::numbered,
                                       {{"one", true, false, true}, {"two", false, true, false}}},
           scratchpad::ScratchpadBlock{scratchpad::ScratchpadBlockKind::bullet, {}}}};
}

// Filled by position. The three timestamps all differ, so that last applied, created and updated
// cannot be mixed up unnoticed.
dictionary::DictionaryEntry dictionary_entry() {
  return {"entry-1",
          dictionary::DictionaryEntryKind::replacement,
          "Corvane",
          "corvane",
          "corvain",
          "corvain",
          dictionary::DictionaryEntrySource::learned,
          false,
          7,
          "2026-01-02T03:04:05.000Z",
          "2026-01-01T00:00:00.000Z",
          "2026-01-02T00:00:00.000Z"};
}

// Assigned by name, unlike the positional records above, so reordering the members does not
// disturb it; a new member has to be set here to be tested with a value of its own.
notetaker::NotetakerNote notetaker_note() {
  notetaker::NotetakerNote note;
  note.id = "note-1";
  note.title = "Weekly";
  // The tab must come out as the two characters `\t`, since JSON allows no raw control character
  // in a string.
  note.thoughts = "Ask about\tplans";
  note.summary = "Summary";
  note.summary_edited = true;
  note.summary_status = notetaker::NotetakerSummaryStatus::ready;
  // Times are signed: a negative one has to survive, and the description test then accepts it only
  // where the type is signed.
  note.created_at = -5;
  // Too large for 32 bits, so a writer that narrowed the time would be caught.
  note.updated_at = 1700000000000;
  note.duration_ms = 60000;
  // The gap has an empty text, which is written as `""` and not as null.
  note.segments = {{"seg-1", notetaker::NotetakerSource::system_audio, 10, 20, "Hi"},
                   {"seg-2", notetaker::NotetakerSource::gap, 20, 30, ""}};
  note.revision = 3;
  note.locale = "de-DE";
  note.pending_audio_chunks = 2;
  return note;
}

// To add a record, give its described name, an instance whose members differ from their defaults,
// and the exact text with the keys in the order they are written. A tagged type needs a case per
// variant, because the members that follow the tag depend on it: an audio event of type level
// writes its readings, while speech_started is given the same readings and writes only its type.
const std::vector<Case>& cases() {
  using namespace dictation;
  // Built on first use and kept, so the returned reference stays valid. The order of an
  // initialiser is the record's, not always the text's: `LevelReading{250, 0.25f, 0.5f}` starts
  // with the elapsed time but writes it last. Floats keep a fraction even when whole, so 1.0f is
  // written as 1.0. An absent optional is written as null, as with the job id of the recording
  // snapshot.
  static const std::vector<Case> all =
      {
          {"DictionaryEntry", text_of(dictionary_entry()),
           R"({"id":"entry-1","kind":"replacement","preferred_text":"Corvane","normalized_preferred":"corvane","recognized_text":"corvain","normalized_recognized":"corvain","source":"learned","enabled":false,"applied_count":7,"last_applied_at_utc":"2026-01-02T03:04:05.000Z","created_at_utc":"2026-01-01T00:00:00.000Z","updated_at_utc":"2026-01-02T00:00:00.000Z"})"},
          {"DictionaryPage",
           text_of(dictionary::DictionaryPage{{dictionary_entry()}, std::string("cursor-1")}),
           R"({"items":[{"id":"entry-1","kind":"replacement","preferred_text":"Corvane","normalized_preferred":"corvane","recognized_text":"corvain","normalized_recognized":"corvain","source":"learned","enabled":false,"applied_count":7,"last_applied_at_utc":"2026-01-02T03:04:05.000Z","created_at_utc":"2026-01-01T00:00:00.000Z","updated_at_utc":"2026-01-02T00:00:00.000Z"}],"next_cursor":"cursor-1"})"},
          {"Snippet",
           text_of(snippets::Snippet{"snippet-1", "Sig", "sig", "Bold site", snippet_document(),
                                     false, 9, "2026-01-03T00:00:00.000Z",
                                     "2026-01-01T00:00:00.000Z", "2026-01-02T00:00:00.000Z"}),
           R"({"id":"snippet-1","trigger_text":"Sig","normalized_trigger":"sig","expansion_text":"Bold site","expansion_document":{"blocks":[{"kind":"paragraph","spans":[{"text":"Bold","bold":true,"italic":false,"link":null},{"text":"site","bold":false,"italic":true,"link":"https://example.org/"}]},{"kind":"bullet_list","items":[{"spans":[{"text":"Bold","bold":true,"italic":false,"link":null}]}]},{"kind":"ordered_list","items":[{"spans":[{"text":"site","bold":false,"italic":true,"link":"https://example.org/"}]},{"spans":[]}]}]},"enabled":false,"applied_count":9,"last_applied_at_utc":"2026-01-03T00:00:00.000Z","created_at_utc":"2026-01-01T00:00:00.000Z","updated_at_utc":"2026-01-02T00:00:00.000Z"})"},
          {"ScratchpadNote",
           text_of(
               scratchpad::ScratchpadNote{"pad-1", "Title", "one two", scratchpad_document(), 42}),
           R"({"id":"pad-1","title":"Title","body":"one two","document":{"blocks":[{"kind":"numbered","spans":[{"text":"one","bold":true,"italic":false,"underline":true},{"text":"two","bold":false,"italic":true,"underline":false}]},{"kind":"bullet","spans":[]}]},"updated_at":42})"},
          {"DictationRecord",
           text_of(history::DictationRecord{"dictation-1", "2026-01-01T00:00:00.000Z", "Hello",
                                            "en", 1200, "Editor", "org.example.editor", "model-a",
                                            "rev-2", "copied", "audio/dictation-1.wav"}),
           R"({"id":"dictation-1","created_at_utc":"2026-01-01T00:00:00.000Z","transcript":"Hello","detected_language":"en","duration_ms":1200,"source_app_name":"Editor","source_app_bundle_id":"org.example.editor","model_id":"model-a","model_revision":"rev-2","insertion_status":"copied","audio_relative_path":"audio/dictation-1.wav"})"},
          {"HistoryStats", text_of(history::HistoryStats{1, 2, 3, 4, 5}),
           R"({"total_words":1,"average_wpm":2,"current_streak_days":3,"words_corrected":4,"dictionary_fixes":5})"},
          {"FunctionKeyTapStatus",
           text_of(shortcut::FunctionKeyTapStatus{true, std::string("<Control>space")}),
           R"({"installed":true,"taken_shortcut":"<Control>space"})"},
          {"ShortcutActionEvent", text_of(shortcut::ShortcutActionEvent{ShortcutAction::cancel}),
           R"("cancel")"},
          {"ShortcutCaptureEvent", text_of(shortcut::ShortcutCaptureEvent{}), R"("Fn")"},
          {"FunctionRecordingModeEvent",
           text_of(
               shortcut::FunctionRecordingModeEvent{shortcut::FunctionRecordingMode::autonomous}),
           R"("autonomous")"},
          {"HubIntentEvent",
           text_of(windows::HubIntentEvent{
               {windows::HubDestination::updates, windows::HubEditor::languages}}),
           R"({"destination":"updates","editor":"languages"})"},
          {"ScratchpadCloseRequest", text_of(windows::ScratchpadCloseRequest{true}), R"(true)"},
          {"NotetakerCloseRequest", text_of(windows::NotetakerCloseRequest{true, 12, true}),
           R"({"quit":true,"request_id":12,"cancelled":true})"},
          {"HistoryChangedEvent", text_of(events::HistoryChangedEvent{}), R"(null)"},
          {"LanguageChoice specific", text_of(settings::LanguageChoice::specific("pt-BR")),
           R"({"kind":"specific","language":"pt-BR"})"},
          {"LanguageChoice auto", text_of(settings::LanguageChoice::automatic()),
           R"({"kind":"auto"})"},
          {"LanguageOption", text_of(settings::LanguageOption{"de", "German", "Deutsch", "DE"}),
           R"({"locale":"de","name":"German","native_name":"Deutsch","short_label":"DE"})"},
          {"OnboardingProgress",
           text_of(settings::OnboardingProgress{3, settings::OnboardingStepId::speed_result, true}),
           R"({"schema_version":3,"current_step":"speed-result","completed":true})"},
          {"PermissionSnapshot",
           text_of(permissions::PermissionSnapshot{permissions::PermissionState::granted,
                                                   permissions::PermissionState::not_determined,
                                                   permissions::PermissionState::restricted}),
           R"({"microphone":"granted","accessibility":"not_determined","input_monitoring":"restricted"})"},
          {"DictationSnapshot idle", text_of(DictationSnapshot{"job-1", 5, phase::Idle{}}),
           R"({"job_id":"job-1","revision":5,"phase":{"status":"idle"}})"},
          {"DictationSnapshot recording",
           text_of(
               DictationSnapshot{std::nullopt, 6, phase::Recording{"2026-01-01T00:00:00.000Z"}}),
           R"({"job_id":null,"revision":6,"phase":{"status":"recording","started_at_utc":"2026-01-01T00:00:00.000Z"}})"},
          {"DictationSnapshot transcribing",
           text_of(DictationSnapshot{"j", 7, phase::Transcribing{}}),
           R"({"job_id":"j","revision":7,"phase":{"status":"transcribing"}})"},
          {"DictationSnapshot inserting",
           text_of(DictationSnapshot{"j", 8, phase::Inserting{"Hello"}}),
           R"({"job_id":"j","revision":8,"phase":{"status":"inserting","transcript":"Hello"}})"},
          {"DictationSnapshot saved",
           text_of(DictationSnapshot{
               "j", 9, phase::Saved{"dictation-1", editor_insertion::InsertionStatus::unverified}}),
           R"({"job_id":"j","revision":9,"phase":{"status":"saved","dictation_id":"dictation-1","insertion_status":"unverified"}})"},
          {"DictationSnapshot practice_ready",
           text_of(DictationSnapshot{"j", 10, phase::PracticeReady{practice_output()}}),
           R"({"job_id":"j","revision":10,"phase":{"status":"practice_ready","output":{"session_id":"session-1","job_id":"job-1","plain_text":"Hello there","rich_text_html":"<p>Hello there</p>","detected_language":"en","source_word_count":2,"duration_ms":1500,"model_id":"model-a","model_revision":"rev-2","words_corrected":3,"dictionary_fixes":4}}})"},
          {"DictationSnapshot cancelled", text_of(DictationSnapshot{"j", 11, phase::Cancelled{}}),
           R"({"job_id":"j","revision":11,"phase":{"status":"cancelled"}})"},
          {"DictationSnapshot error",
           text_of(DictationSnapshot{"j", 12, phase::Error{ErrorCode::busy, "text", true}}),
           R"({"job_id":"j","revision":12,"phase":{"status":"error","code":"busy","transcript":"text","retryable":true}})"},
          {"InsertionOutcome inserted",
           text_of(editor_insertion::InsertionOutcome::inserted(
               editor_insertion::InsertionMethod::clipboard_paste, kApp)),
           R"({"status":"inserted","method":"clipboard_paste","source_app":{"name":"Editor \"One\"","bundle_id":"org.example.editor"}})"},
          {"InsertionOutcome unverified",
           text_of(editor_insertion::InsertionOutcome::unverified(kApp)),
           R"({"status":"unverified","source_app":{"name":"Editor \"One\"","bundle_id":"org.example.editor"}})"},
          {"InsertionOutcome copied",
           text_of(editor_insertion::InsertionOutcome::copied(ErrorCode::busy, std::nullopt)),
           R"({"status":"copied","reason":"busy","source_app":null})"},
          {"InsertionOutcome failed",
           text_of(editor_insertion::InsertionOutcome::failed(ErrorCode::busy, kApp)),
           R"({"status":"failed","reason":"busy","source_app":{"name":"Editor \"One\"","bundle_id":"org.example.editor"}})"},
          {"LocalDictationRequestEvent capture",
           text_of(editor_insertion::LocalDictationRequestEvent{
               editor_insertion::LocalDictationRequest::capture("request-1", "target-1")}),
           R"({"kind":"capture","request_id":"request-1","target_id":"target-1"})"},
          {"LocalDictationRequestEvent insert",
           text_of(editor_insertion::LocalDictationRequestEvent{
               editor_insertion::LocalDictationRequest::insert("request-2", "target-2", "Hi")}),
           R"({"kind":"insert","request_id":"request-2","target_id":"target-2","text":"Hi"})"},
          {"LevelReading", text_of(audio::LevelReading{250, 0.25f, 0.5f}),
           R"({"rms":0.25,"peak":0.5,"elapsed_ms":250})"},
          {"AudioEvent level",
           text_of(audio::AudioEvent{audio::AudioEvent::Type::level, {250, 0.1f, 1.0f}}),
           R"({"type":"level","rms":0.1,"peak":1.0,"elapsed_ms":250})"},
          {"AudioEvent speech_started",
           text_of(audio::AudioEvent{audio::AudioEvent::Type::speech_started, {250, 0.1f, 1.0f}}),
           R"({"type":"speech_started"})"},
          {"AudioEvent speech_ended",
           text_of(audio::AudioEvent{audio::AudioEvent::Type::speech_ended, {}}),
           R"({"type":"speech_ended"})"},
          {"AudioEvent device_lost",
           text_of(audio::AudioEvent{audio::AudioEvent::Type::device_lost, {}}),
           R"({"type":"device_lost"})"},
          {"InputDevice", text_of(audio::InputDevice{"device-1", "USB Microphone", true}),
           R"({"id":"device-1","name":"USB Microphone","is_default":true})"},
          {"SpeechModelInfo",
           text_of(
               transcription::SpeechModelInfo{{"model-a", "Model A",
                                               "family-a", 123456789012u, "en, de"},
                                              true,
                                              transcription::ModelStatus::repair_needed,
                                              true,
                                              850}),
           R"({"descriptor":{"id":"model-a","name":"Model A","family":"family-a","size_bytes":123456789012,"language_coverage":"en, de"},"installed":true,"status":"repair_needed","active":true,"last_transcription_ms":850})"},
          {"SpeechModelInfo unsized",
           text_of(transcription::SpeechModelInfo{
               {"model-b", "Model B", "family-b", std::nullopt, "all"}, false, {}, false, {}}),
           R"({"descriptor":{"id":"model-b","name":"Model B","family":"family-b","size_bytes":null,"language_coverage":"all"},"installed":false,"status":"checking","active":false,"last_transcription_ms":null})"},
          {"ModelDownloadSnapshot",
           text_of(model_store::ModelDownloadSnapshot{
               model_store::ModelDownloadPhase::failed, 10, 20, ErrorCode::busy}),
           R"({"phase":"failed","downloaded_bytes":10,"total_bytes":20,"error":"busy"})"},
          {"NotetakerNote", text_of(notetaker_note()),
           R"({"id":"note-1","title":"Weekly","thoughts":"Ask about\tplans","summary":"Summary","summary_edited":true,"summary_status":"ready","created_at":-5,"updated_at":1700000000000,"duration_ms":60000,"segments":[{"id":"seg-1","source":"system_audio","start_ms":10,"end_ms":20,"text":"Hi"},{"id":"seg-2","source":"gap","start_ms":20,"end_ms":30,"text":""}],"revision":3,"locale":"de-DE","pending_audio_chunks":2})"},
          {"NotetakerSnapshot",
           text_of(notetaker::NotetakerSnapshot{"note-1", notetaker::NotetakerPhase::paused, 3000,
                                                true, true, notetaker::NotetakerError::busy}),
           R"({"note_id":"note-1","phase":"paused","elapsed_ms":3000,"microphone_active":true,"system_audio_active":true,"error":"busy"})"},
          {"NotetakerChangedEvent", text_of(lib::NotetakerChangedEvent{"note-2"}),
           R"({"id":"note-2"})"},
      };
  return all;
}

// Compares raw text, not parsed values, so a change in key order, spacing, escaping or number
// format fails here even where the JSON would mean the same.
TEST(RecordBytes, EachRecordWritesItsFixedText) {
  for (const Case& c : cases()) EXPECT_EQ(c.write(), c.bytes) << c.name;
}

using Json = nlohmann::ordered_json;

// Finds a description by exact name and gives null when there is none, which callers must check.
// The result points into the boundary's own list, not to a copy.
const bindings::TypeDescription* described(std::string_view name) {
  for (const bindings::TypeDescription& type : bindings::described_types()) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

// Declared ahead because the two checks call each other: an object's members are checked by type,
// and a type that is a record leads back to its members.
std::string conformance(const Json& value, std::string_view type);

// An object's members against described fields, in order; `skip` leading members already checked.
std::string members_conform(const Json& object,
                            const std::vector<bindings::FieldDescription>& fields,
                            std::size_t skip) {
  // A record arrives here unchecked, so this test has to come before the members are listed. A
  // tagged value has already been found to be an object.
  if (!object.is_object()) return "not an object";
  // Keys are gathered in the order of the text. That works because `Json` is the ordered variant;
  // plain `nlohmann::json` sorts its keys, and the position check below would mean nothing.
  std::vector<std::string> keys;
  for (const auto& member : object.items()) keys.push_back(member.key());
  // A saved phase has `status`, `dictation_id` and `insertion_status`: three keys for two fields
  // and one skipped tag. Equal counts also keep `keys[i + skip]` within range below.
  if (keys.size() != fields.size() + skip) return "members differ from the description";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // With the counts equal, comparing by position finds a wrong order as well as a missing or
    // unknown key.
    if (keys[i + skip] != fields[i].key) return "member " + keys[i + skip] + " is out of place";
    std::string why = conformance(object.at(keys[i + skip]), fields[i].type);
    // Each level puts its key in front, so a fault deep inside reads as a path, such as "phase:
    // output: job_id: not text".
    if (!why.empty()) return std::string(fields[i].key) + ": " + why;
  }
  return {};
}

// Empty when `value` is a value of the type text `type` as the boundary describes it, else why not.
std::string conformance(const Json& value, std::string_view type) {
  constexpr std::string_view kList = "list of ";
  constexpr std::string_view kOrNull = " or null";
  // Tested before the null suffix, so "list of text or null" means a list whose elements may be
  // null, not a list that may itself be null. Swapping the two tests would change that reading.
  if (type.starts_with(kList)) {
    if (!value.is_array()) return "not a list";
    // An empty list passes whatever its element type is, as the empty `spans` do; only the first
    // bad element is reported.
    for (const Json& element : value) {
      std::string why = conformance(element, type.substr(kList.size()));
      if (!why.empty()) return why;
    }
    return {};
  }
  if (type.ends_with(kOrNull)) {
    // The 8 is the length of " or null" and has to change with `kOrNull`. What is left is checked
    // as a type of its own, so it may be a plain type or a described one.
    return value.is_null() ? std::string() : conformance(value, type.substr(0, type.size() - 8));
  }
  if (type == "text") return value.is_string() ? "" : "not text";
  if (type == "optional text") return value.is_string() || value.is_null() ? "" : "not text";
  if (type == "boolean") return value.is_boolean() ? "" : "not a boolean";
  // The parser makes a float only of a number written with a fraction or an exponent: 1.0 passes
  // and 1 would not.
  if (type == "32-bit float") return value.is_number_float() ? "" : "not a float";
  // Accepts every unsigned width alike and does not check the range. The parser stores a
  // non-negative integer as unsigned, so 42 passes and -5 does not.
  if (type.starts_with("unsigned ")) return value.is_number_unsigned() ? "" : "not unsigned";
  // This test is true for unsigned numbers too, so both -5 and 1700000000000 pass as signed.
  if (type == "signed 64-bit") return value.is_number_integer() ? "" : "not an integer";
  // Whatever is not a built-in type text must name a described type. A misspelt or undescribed
  // field type therefore comes back as a failure instead of passing unnoticed.
  const bindings::TypeDescription* described_type = described(type);
  if (!described_type) return "no description of " + std::string(type);
  using K = bindings::TypeKind;
  switch (described_type->kind) {
    case K::record:
      return members_conform(value, described_type->fields, 0);
    case K::string_enumeration:
      // The spelling must match exactly; a value that is not a string matches no name and ends in
      // the message below.
      for (std::string_view name : described_type->names) {
        if (value.is_string() && value.get<std::string>() == name) return {};
      }
      return "not one of the names of " + std::string(type);
    case K::tagged_enumeration:
    case K::adjacently_tagged_enumeration:
      // The tag has to be the first key, not just present. The test for an empty object must come
      // before `begin()` is read.
      if (!value.is_object() || value.empty() || value.begin().key() != described_type->tag) {
        return "not tagged by " + std::string(described_type->tag);
      }
      for (const bindings::VariantDescription& variant : described_type->variants) {
        // The tag is skipped and the rest is checked against the variant's fields.
        // `{"type":"speech_started"}` has one key, which fits a variant with no fields: 0 + 1.
        if (value.begin().value() == variant.name) return members_conform(value, variant.fields, 1);
      }
      return "an unknown variant of " + std::string(type);
    case K::newtype:
      // A newtype leaves no trace in the text, so the bare value is checked as the wrapped type;
      // `ScratchpadCloseRequest`, for one, writes just `true`.
      return conformance(value, described_type->wrapped);
    case K::unit:
      return value.is_null() ? "" : "not null";
  }
  // Reached only if a description holds a kind that the switch does not list, so a newly added
  // kind fails here until it is handled.
  return "an unknown kind";
}

// Each case's type is the first word of its name.
TEST(RecordBytes, EachTextIsWhatTheDescriptionOfItsTypeSays) {
  // Checks the fixed text and not the writer's output. The byte test ties that text to the writer,
  // so the two tests together tie writer and description.
  for (const Case& c : cases()) {
    // Without a space `find` gives `npos`, and `substr` then returns the whole name.
    const std::string_view type = c.name.substr(0, c.name.find(' '));
    // Stops the test at the first name without a description, which usually means that the case's
    // first word is not the type's name.
    ASSERT_NE(described(type), nullptr) << c.name;
    EXPECT_EQ(conformance(Json::parse(c.bytes), type), "") << c.name;
  }
}

// The registry reaches every described type, so none is described in vain.
TEST(RecordBytes, EveryDescribedTypeCrossesTheBoundary) {
  // Built from the command rows together with the descriptions, so a type gets in by being used at
  // the boundary and not merely by being described.
  const bindings::TypeRegistry registry =
      bindings::build_type_registry(bindings::command_rows(), bindings::described_types());
  for (const bindings::TypeDescription& type : bindings::described_types()) {
    // Compares addresses, not names: the registry must point to the same description objects, and
    // `described_types()` must give the same list on each call. A description that nothing refers
    // to is reported by its name.
    EXPECT_NE(std::find(registry.types.begin(), registry.types.end(), &type), registry.types.end())
        << type.name;
  }
}

}  // namespace
}  // namespace corvane
