// The speech model registry: the one place that keeps the application's speech engines, which
// one is selected, whether each is ready, and which languages they must be prepared for.
//
// Capture start reads the selected engine's status; the transcription stage takes the engine a
// recording was started with (`job_model_id`) and calls it; cancellation, the settings update and
// the bar's language menu reach the engines and languages through it; three commands list,
// select and prepare engines (model_commands.hpp).
//
// Every field has its own lock, and no operation holds two registry locks at once or any across
// an engine call: several preparations of one entry may run at the same time (the engine
// serialises its own work) and the status ends with whichever finished last. A lock is poisoned
// when a holder failed while holding it; each operation states what it does then. All methods
// are safe to call from any thread. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/poisonable.hpp"
#include "base/record_description.hpp"
#include "model_store/manifest.hpp"
#include "transcription/speech_engine.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::transcription {

// The model id of the worker-backed engine, the model the store installs.
inline constexpr std::string_view kUltraModelId = model_store::kModelId;

enum class ModelStatus {
  checking,       // nothing known yet
  loading,        // a preparation is running
  ready,          // the last preparation succeeded
  repair_needed,  // the last preparation failed, or the state cannot be read
};

std::string_view model_status_name(ModelStatus status);
// Every status's name, in the enumeration's order.
std::span<const std::string_view> model_status_names();
inline auto describe_enum(records::Type<ModelStatus>) {
  return records::enumeration<ModelStatus>("ModelStatus", model_status_names());
}

// One registered engine.
struct SpeechModelEntry {
  SpeechModelEntry(SpeechModelDescriptor d, std::unique_ptr<SpeechEngine> e)
      : descriptor(std::move(d)), engine(std::move(e)) {}

  const SpeechModelDescriptor descriptor;
  const std::unique_ptr<SpeechEngine> engine;
  Poisonable<ModelStatus> status{ModelStatus::checking};
  // Milliseconds the last call of `transcribe` took, whatever its result; set by the
  // transcription stage.
  Poisonable<std::optional<std::uint64_t>> last_transcription_ms;
};

// One row of the model list shown to the front end.
struct SpeechModelInfo {
  SpeechModelDescriptor descriptor;
  bool installed = false;
  ModelStatus status = ModelStatus::checking;
  bool active = false;
  std::optional<std::uint64_t> last_transcription_ms;
  bool operator==(const SpeechModelInfo&) const = default;
};
inline auto describe_record(records::Type<SpeechModelInfo>) {
  using R = SpeechModelInfo;
  return records::record<R>("SpeechModelInfo", records::member("descriptor", &R::descriptor),
                            records::member("installed", &R::installed),
                            records::member("status", &R::status),
                            records::member("active", &R::active),
                            records::member("last_transcription_ms", &R::last_transcription_ms));
}

class SpeechModelRegistry {
 public:
  // Asks each engine for its descriptor, in order. The selection is the entry whose id equals
  // `initial_selection`, else the first entry. The locale starts as "en-US" and the saved
  // locales as ["en-US"] until the user's languages are applied.
  SpeechModelRegistry(std::vector<std::unique_ptr<SpeechEngine>> engines,
                      std::string_view initial_selection);
  SpeechModelRegistry(const SpeechModelRegistry&) = delete;
  SpeechModelRegistry& operator=(const SpeechModelRegistry&) = delete;

  // A copy of the selected id; the first entry's id when its lock is poisoned.
  std::string selected_model_id();
  // The selected entry's status; repair_needed without such an entry or when its status lock
  // is poisoned.
  ModelStatus model_status();

  // Prepares the selected entry; model_load when there is none.
  expected<void, ErrorCode> prepare_selected_engine();
  // Prepares `entry` for every saved locale it supports and for the current one (once, when it
  // is among them), keeping its status: loading while it runs, then ready or repair_needed.
  // A poisoned locale lock gives busy and leaves the status loading.
  expected<void, ErrorCode> prepare_engine(SpeechModelEntry& entry);
  // Prepares the entry with exactly this id, then selects it; the selection changes only after
  // the preparation succeeded. model_load without such an entry, busy on a poisoned selection.
  expected<void, ErrorCode> select_model(std::string_view id);
  // One row per entry in registration order.
  std::vector<SpeechModelInfo> list_models();
  // Replaces the current locale and, when the list differs, the saved locales; a changed list
  // sets the status of every entry but the worker-backed one back to checking. Prepares nothing.
  void apply_language_settings(const Locale& locale, const std::vector<std::string>& saved);

  // The entry with this descriptor id, or none.
  SpeechModelEntry* find_entry(std::string_view id);
  const std::vector<std::unique_ptr<SpeechModelEntry>>& entries() const { return entries_; }

  // The model id the recording now running must be transcribed with: capture start writes the
  // selected id, the transcription stage takes it out (falling back to the selection).
  Poisonable<std::optional<std::string>>& job_model_id() { return job_model_id_; }
  // The active language (none: automatic).
  Poisonable<Locale>& locale() { return locale_; }
  Poisonable<std::vector<std::string>>& saved_locales() { return saved_locales_; }
  // For tests: marks the selection's lock poisoned.
  void poison_selection_for_test() { selected_.poison(); }

 private:
  static void set_status(SpeechModelEntry& entry, ModelStatus status);

  const std::vector<std::unique_ptr<SpeechModelEntry>> entries_;
  Poisonable<std::string> selected_;
  Poisonable<std::optional<std::string>> job_model_id_;
  Poisonable<Locale> locale_{std::string("en-US")};
  Poisonable<std::vector<std::string>> saved_locales_{std::vector<std::string>{"en-US"}};
};

// Builds the registry and shares it: setup hands in the worker-backed engine alone and
// kUltraModelId as the selection.
std::shared_ptr<SpeechModelRegistry> new_registry(
    std::vector<std::unique_ptr<SpeechEngine>> engines, std::string_view initial_selection);

void write_value(json::Writer& w, ModelStatus status);
// {"descriptor":{...},"installed":..,"status":..,"active":..,"last_transcription_ms":..}

}  // namespace corvane::transcription
