// The named lookups of the managed services that other modules call.
//
// Each answers the registered service or nullptr when it has not been registered (yet); none
// fails in any other way. A module whose service type joins the managed services adds its
// lookup here, one line, under the same pattern.
#pragma once

#include <memory>

#include "app_context/managed_services.hpp"

namespace corvane::store {
class Repository;
}
namespace corvane::audio {
class AudioRecorder;
class MicrophoneCheck;
}  // namespace corvane::audio
namespace corvane::editor_insertion {
struct EditorReplies;
}
namespace corvane::model_store {
class ModelStore;
}
namespace corvane::dictation {
class DictationCoordinator;
class PracticeRegistry;
class ControlThread;
}  // namespace corvane::dictation
namespace corvane::shortcut {
struct ShortcutController;
struct ShortcutRuntime;
class FunctionKeyTapper;
}  // namespace corvane::shortcut
namespace corvane::platform {
class GlobalShortcuts;
}
namespace corvane::settings {
struct SettingsWriteLock;
}
namespace corvane::transcription {
class SpeechModelRegistry;
}
namespace corvane::notetaker {
class NotetakerCoordinator;
}
namespace corvane::windows {
struct ScratchpadWindowState;
struct NotetakerWindowState;
class NotetakerQuitStop;
class PanelRegistry;
}  // namespace corvane::windows

namespace corvane::app_context {

inline std::shared_ptr<store::Repository> lookup_repository(const ManagedServices& s) {
  return s.try_get<store::Repository>();
}
inline std::shared_ptr<audio::AudioRecorder> lookup_recorder(const ManagedServices& s) {
  return s.try_get<audio::AudioRecorder>();
}
inline std::shared_ptr<audio::MicrophoneCheck> lookup_microphone_check(const ManagedServices& s) {
  return s.try_get<audio::MicrophoneCheck>();
}
inline std::shared_ptr<editor_insertion::EditorReplies> lookup_editor_replies(
    const ManagedServices& s) {
  return s.try_get<editor_insertion::EditorReplies>();
}
inline std::shared_ptr<model_store::ModelStore> lookup_model_store(const ManagedServices& s) {
  return s.try_get<model_store::ModelStore>();
}
inline std::shared_ptr<dictation::DictationCoordinator> lookup_dictation_coordinator(
    const ManagedServices& s) {
  return s.try_get<dictation::DictationCoordinator>();
}
inline std::shared_ptr<dictation::PracticeRegistry> lookup_practice_registry(
    const ManagedServices& s) {
  return s.try_get<dictation::PracticeRegistry>();
}
inline std::shared_ptr<dictation::ControlThread> lookup_control_thread(const ManagedServices& s) {
  return s.try_get<dictation::ControlThread>();
}
inline std::shared_ptr<shortcut::ShortcutController> lookup_shortcut_controller(
    const ManagedServices& s) {
  return s.try_get<shortcut::ShortcutController>();
}
inline std::shared_ptr<shortcut::ShortcutRuntime> lookup_shortcut_runtime(
    const ManagedServices& s) {
  return s.try_get<shortcut::ShortcutRuntime>();
}
inline std::shared_ptr<shortcut::FunctionKeyTapper> lookup_function_key_tapper(
    const ManagedServices& s) {
  return s.try_get<shortcut::FunctionKeyTapper>();
}
// The desktop's global hot keys, for the settings update's registrations.
inline std::shared_ptr<platform::GlobalShortcuts> lookup_global_shortcuts(
    const ManagedServices& s) {
  return s.try_get<platform::GlobalShortcuts>();
}
inline std::shared_ptr<windows::ScratchpadWindowState> lookup_scratchpad_window(
    const ManagedServices& s) {
  return s.try_get<windows::ScratchpadWindowState>();
}
inline std::shared_ptr<windows::NotetakerWindowState> lookup_notetaker_window(
    const ManagedServices& s) {
  return s.try_get<windows::NotetakerWindowState>();
}
inline std::shared_ptr<settings::SettingsWriteLock> lookup_settings_write_lock(
    const ManagedServices& s) {
  return s.try_get<settings::SettingsWriteLock>();
}
inline std::shared_ptr<transcription::SpeechModelRegistry> lookup_transcriber(
    const ManagedServices& s) {
  return s.try_get<transcription::SpeechModelRegistry>();
}
inline std::shared_ptr<windows::PanelRegistry> lookup_panels(const ManagedServices& s) {
  return s.try_get<windows::PanelRegistry>();
}
inline std::shared_ptr<notetaker::NotetakerCoordinator> lookup_notetaker_coordinator(
    const ManagedServices& s) {
  return s.try_get<notetaker::NotetakerCoordinator>();
}
// The note-taker's part in a quit (its coordinator, seen through the quit's narrow interface).
inline std::shared_ptr<windows::NotetakerQuitStop> lookup_notetaker_quit_stop(
    const ManagedServices& s) {
  return s.try_get<windows::NotetakerQuitStop>();
}

}  // namespace corvane::app_context
