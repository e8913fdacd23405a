// The on-device language model: one request is one fresh session with its own instructions,
// asked once to answer a prompt with structured output (named text fields, whose names and
// descriptions the model is shown). The dictation uses it for a light correction of one
// transcript, the meeting summary for one RETAIN or OMIT vote per sentence; the prompts and the
// output types are the caller's (native/correction, native/summary).
//
// The model may be missing on a machine, and a request may fail; callers keep their own text in
// either case and never report why. A request blocks for as long as the model needs: callers
// that must answer in time bound it themselves (one request at a time, a time limit) and ask it
// to stop through the stop token, which an implementation honours as soon as it can.
// Implementations are safe to call from any thread. Objects are not copyable.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace corvane::platform {

enum class LanguageModelError {
  // No model on this machine, or it cannot run now. No reason is given.
  unavailable,
  // The model was asked and gave no usable answer (an error, or the request was stopped).
  failed,
};

// Whether the model can take requests, and if not, the reason the system gives.
enum class LanguageModelAvailability {
  available,
  // The system's on-device intelligence is switched off.
  not_enabled,
  // This computer cannot run the model.
  device_not_eligible,
  // The model is not yet on the computer (still downloading, say).
  model_not_ready,
  // Any other reason, or none given.
  unavailable,
  // This platform has no on-device model at all; callers that can do without one may use their
  // own fallback.
  absent,
};

// A structured output type as the model is shown it: the type's fields in order, each a text
// field with an optional description. The type itself carries no description.
struct GenerationSchema {
  struct Field {
    std::string name;
    std::optional<std::string> description;
    // When not empty, the field's text must be one of these (an any-of choice of strings).
    std::vector<std::string> choices = {};
    bool operator==(const Field&) const = default;
  };
  std::string name;
  std::vector<Field> fields;
  bool operator==(const GenerationSchema&) const = default;
};

enum class SamplingMode {
  // Always the most likely next token: the same request gives the same answer.
  greedy,
};

struct LanguageModelRequest {
  // The session's instructions. Every request gets a new session: nothing of an earlier
  // request is in its context.
  std::string instructions;
  std::string prompt;
  // The type the answer is generated as.
  GenerationSchema output;
  // Whether the output's schema is shown to the model inside the prompt.
  bool includeSchemaInPrompt = true;
  SamplingMode sampling = SamplingMode::greedy;
  // The longest answer in tokens; none: the model's default. The temperature is the model's.
  std::optional<int> maximumResponseTokens = std::nullopt;
};

// The generated text of each field of the output type, by field name.
using GeneratedContent = std::map<std::string, std::string, std::less<>>;

class LanguageModel {
 public:
  LanguageModel() = default;
  LanguageModel(const LanguageModel&) = delete;
  LanguageModel& operator=(const LanguageModel&) = delete;
  virtual ~LanguageModel();

  // Whether the model can take requests now, or why not. Does not block for long.
  virtual LanguageModelAvailability availability() = 0;
  bool is_available() { return availability() == LanguageModelAvailability::available; }

  // Asks a new session with the request's instructions to answer its prompt as its output type.
  // Answers every field of that type (texts in UTF-8, possibly empty or surrounded by white
  // space), or why there is none: unavailable, or failed (including a request stopped through
  // `stop`). Blocks the calling thread until the model answers or gives up.
  virtual expected<GeneratedContent, LanguageModelError> respond(
      const LanguageModelRequest& request, std::stop_token stop) = 0;
};

}  // namespace corvane::platform
