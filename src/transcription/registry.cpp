/*
 * Keeps the engines with their status, the selection and the languages, and runs the preparation
 * that moves a status from loading to ready or repair_needed. Selecting and preparing both find an
 * entry by id and pass it to prepare_engine, the one method here that calls an engine's prepare.
 * Shared values are copied out under their lock and the lock is released before an engine is
 * called, so a slow preparation does not block readers of the status or the selection.
 */
#include "transcription/registry.hpp"

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"

namespace corvane::transcription {
namespace {

std::vector<std::unique_ptr<SpeechModelEntry>> entries_of(
    std::vector<std::unique_ptr<SpeechEngine>> engines) {
  std::vector<std::unique_ptr<SpeechModelEntry>> entries;
  for (auto& engine : engines) {
    // The entry keeps this copy as a const member, so whatever the engine would answer later does
    // not reach the model list. The engine pointers must not be null.
    SpeechModelDescriptor descriptor = engine->descriptor();
    entries.push_back(std::make_unique<SpeechModelEntry>(std::move(descriptor), std::move(engine)));
  }
  return entries;
}

// With entries "a" and "b", wanting "b" gives "b" and wanting "c" gives "a". Without entries the
// id is empty, and find_entry then returns null for it.
std::string initial_id(const std::vector<std::unique_ptr<SpeechModelEntry>>& entries,
                       std::string_view wanted) {
  for (const auto& e : entries) {
    if (e->descriptor.id == wanted) return e->descriptor.id;
  }
  return entries.empty() ? std::string() : entries.front()->descriptor.id;
}

}  // namespace

namespace {
constexpr EnumNames<ModelStatus, ModelStatus::repair_needed> kModelStatusNames{
    "checking", "loading", "ready", "repair_needed"};
}  // namespace

std::string_view model_status_name(ModelStatus status) { return kModelStatusNames.name(status); }
std::span<const std::string_view> model_status_names() { return kModelStatusNames.names(); }

// entries_ must stay declared before selected_ in the class: members are initialised in
// declaration order, and initial_id reads the finished entries.
SpeechModelRegistry::SpeechModelRegistry(std::vector<std::unique_ptr<SpeechEngine>> engines,
                                         std::string_view initial_selection)
    : entries_(entries_of(std::move(engines))),
      selected_(initial_id(entries_, initial_selection)) {}

std::shared_ptr<SpeechModelRegistry> new_registry(
    std::vector<std::unique_ptr<SpeechEngine>> engines, std::string_view initial_selection) {
  return std::make_shared<SpeechModelRegistry>(std::move(engines), initial_selection);
}

// The pointer stays valid as long as the registry lives, because entries_ is const and each entry
// has its own heap allocation.
SpeechModelEntry* SpeechModelRegistry::find_entry(std::string_view id) {
  for (const auto& e : entries_) {
    if (e->descriptor.id == id) return e.get();
  }
  return nullptr;
}

std::string SpeechModelRegistry::selected_model_id() {
  if (auto selected = selected_.lock()) return **selected;
  return entries_.empty() ? std::string() : entries_.front()->descriptor.id;
}

ModelStatus SpeechModelRegistry::model_status() {
  SpeechModelEntry* entry = find_entry(selected_model_id());
  if (!entry) return ModelStatus::repair_needed;
  auto status = entry->status.lock();
  return status ? **status : ModelStatus::repair_needed;
}

// With a poisoned lock the new status is dropped; model_status and list_models report
// repair_needed for such an entry anyway.
void SpeechModelRegistry::set_status(SpeechModelEntry& entry, ModelStatus status) {
  if (auto guard = entry.status.lock()) **guard = status;
}

expected<void, ErrorCode> SpeechModelRegistry::prepare_selected_engine() {
  SpeechModelEntry* entry = find_entry(selected_model_id());
  if (!entry) return unexpected(ErrorCode::model_load);
  return prepare_engine(*entry);
}

expected<void, ErrorCode> SpeechModelRegistry::prepare_engine(SpeechModelEntry& entry) {
  set_status(entry, ModelStatus::loading);
  Locale current;
  {
    auto locale = locale_.lock();
    if (!locale) return unexpected(ErrorCode::busy);
    current = **locale;
  }
  SpeechEngine& engine = *entry.engine;
  if (!engine.supports_locale(current)) {
    set_status(entry, ModelStatus::repair_needed);
    return unexpected(ErrorCode::model_load);
  }
  std::vector<std::string> saved;
  {
    auto guard = saved_locales_.lock();
    if (!guard) return unexpected(ErrorCode::busy);
    saved = **guard;
  }
  // Tells whether the loop has covered the current locale. With saved ["en-US", "de-DE"] and
  // current "de-DE", the loop prepares both and the step after it is skipped. When the current
  // locale is automatic, no saved code equals it, so it gets a prepare call of its own after the
  // loop.
  bool current_prepared = false;
  for (const auto& code : saved) {
    const Locale candidate(code);
    if (!engine.supports_locale(candidate)) continue;
    {
      auto locale = locale_.lock();
      if (!locale) return unexpected(ErrorCode::busy);
      if (**locale == candidate) current_prepared = true;
    }
    // The first failure ends the whole preparation; the remaining saved languages are not tried.
    if (auto prepared = engine.prepare(candidate); !prepared) {
      set_status(entry, ModelStatus::repair_needed);
      return prepared;
    }
  }
  if (!current_prepared) {
    if (auto prepared = engine.prepare(current); !prepared) {
      set_status(entry, ModelStatus::repair_needed);
      return prepared;
    }
  }
  set_status(entry, ModelStatus::ready);
  return {};
}

expected<void, ErrorCode> SpeechModelRegistry::select_model(std::string_view id) {
  SpeechModelEntry* entry = find_entry(id);
  if (!entry) return unexpected(ErrorCode::model_load);
  if (auto prepared = prepare_engine(*entry); !prepared) return prepared;
  // Written last, so a failed preparation leaves the old selection in force, though the status of
  // the entry that was tried has changed.
  auto selected = selected_.lock();
  if (!selected) return unexpected(ErrorCode::busy);
  **selected = entry->descriptor.id;
  return {};
}

std::vector<SpeechModelInfo> SpeechModelRegistry::list_models() {
  const std::string selected = selected_model_id();
  std::vector<SpeechModelInfo> rows;
  for (const auto& e : entries_) {
    SpeechModelInfo row;
    row.descriptor = e->descriptor;
    row.installed = e->engine->is_installed();
    auto status = e->status.lock();
    row.status = status ? **status : ModelStatus::repair_needed;
    // Releases the status lock before the next one is taken, which keeps to the rule of holding
    // one registry lock at a time.
    status.reset();
    row.active = e->descriptor.id == selected;
    if (auto last = e->last_transcription_ms.lock()) row.last_transcription_ms = **last;
    rows.push_back(std::move(row));
  }
  return rows;
}

void SpeechModelRegistry::apply_language_settings(const Locale& locale,
                                                  const std::vector<std::string>& saved) {
  if (auto current = locale_.lock()) **current = locale;
  {
    auto stored = saved_locales_.lock();
    // An unchanged list returns here and leaves the statuses alone, even when the current locale
    // was replaced above.
    if (!stored || **stored == saved) return;
    **stored = saved;
  }
  for (const auto& e : entries_) {
    // The worker-backed engine ignores the locale in both supports_locale and prepare, so a new
    // language list does not make its status out of date.
    if (e->descriptor.id != kUltraModelId) set_status(*e, ModelStatus::checking);
  }
}

void write_value(json::Writer& w, ModelStatus status) { w.string(model_status_name(status)); }

}  // namespace corvane::transcription
