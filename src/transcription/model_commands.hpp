// The bodies of the speech model commands: list_speech_models, get_model_status,
// select_speech_model and get_model_download_snapshot. Routing, argument decoding and the JSON
// reply belong to the command handler; these answer records or an ErrorCode.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "model_store/download_snapshot.hpp"
#include "model_store/model_store.hpp"
#include "store/repository.hpp"
#include "transcription/registry.hpp"

namespace corvane::transcription {

// Where the last selection is kept (written only; the registry never reads it back).
inline constexpr std::string_view kSpeechModelSettingKey = "experimental_speech_model";

// The model ids the stored selection may hold; an id that is none of them is stored as the
// first. Only the first has an engine.
inline constexpr std::array<std::string_view, 4> kRecognisedModelIds = {
    kUltraModelId, "apple/dictation-transcriber", "nvidia/nemotron-3.5-asr-streaming-0.6b",
    "nvidia/parakeet-tdt-0.6b-v3"};

// The rows of all engines. Synchronous; no error of its own.
std::vector<SpeechModelInfo> list_speech_models(SpeechModelRegistry& registry);

// Prepares the selected engine (a model download included, so it may take minutes), then
// answers its status; the preparation's error when it failed.
expected<ModelStatus, ErrorCode> get_model_status(SpeechModelRegistry& registry);

// Selects and prepares `model_id`, stores the selection under kSpeechModelSettingKey and answers
// the new rows. The preparation's error leaves everything as it was; when the selection cannot
// be stored, the previous engine is selected and prepared again and database_unavailable is
// the answer.
expected<std::vector<SpeechModelInfo>, ErrorCode> select_speech_model(
    SpeechModelRegistry& registry, const store::Repository& repository, std::string_view model_id);

// The store's progress record as the front end sees it: with another model selected "ready",
// and a recorded "ready" following the selected engine's status.
model_store::ModelDownloadSnapshot get_model_download_snapshot(const model_store::ModelStore& store,
                                                               SpeechModelRegistry& registry);

}  // namespace corvane::transcription
