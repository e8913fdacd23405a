// The catalogue of correction prompts: ten prompt variants ("arms") and the definition a request
// is built from, an arm and an optional locale giving the session instructions and the prefix
// and suffix that wrap the transcript.
//
// The on-device correction always asks with arm `productionReasoning` ("A"); the other arms stay
// here, text for text, so that a model can be compared on them. Every text is fixed: a model's
// behaviour depends on each byte, so nothing here is generated, localised or trimmed. A locale is
// used exactly as given, an empty one included. Pure functions; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::json {
class Writer;
}

namespace corvane::correction {

enum class CorrectionPromptArm {
  productionReasoning,
  productionWithoutReasoning,
  conciseWithoutReasoning,
  hardenedWithoutReasoning,
  semanticSchemaWithoutReasoning,
  guidedSemanticSchemaWithoutReasoning,
  contextExampleWithoutReasoning,
  pairedAsrWithoutReasoning,
  fillerAwareReasoning,
  fillerAwareProductionReasoning,
};

// Every arm, in catalogue order (raw values "A" to "J").
inline constexpr std::array<CorrectionPromptArm, 10> kAllCorrectionPromptArms = {
    CorrectionPromptArm::productionReasoning,
    CorrectionPromptArm::productionWithoutReasoning,
    CorrectionPromptArm::conciseWithoutReasoning,
    CorrectionPromptArm::hardenedWithoutReasoning,
    CorrectionPromptArm::semanticSchemaWithoutReasoning,
    CorrectionPromptArm::guidedSemanticSchemaWithoutReasoning,
    CorrectionPromptArm::contextExampleWithoutReasoning,
    CorrectionPromptArm::pairedAsrWithoutReasoning,
    CorrectionPromptArm::fillerAwareReasoning,
    CorrectionPromptArm::fillerAwareProductionReasoning,
};

// The arm's one-letter name, "A" to "J"; an arm is stored and sent as this text.
std::string_view raw_value(CorrectionPromptArm arm);
// The arm of a raw value: exactly one of the ten upper-case letters, nothing otherwise.
std::optional<CorrectionPromptArm> correction_prompt_arm(std::string_view raw);
// Whether the arm asks the model for its reasoning before the text.
bool usesReasoning(CorrectionPromptArm arm);

void write_value(json::Writer& w, CorrectionPromptArm arm);

struct CorrectionPromptDefinition {
  std::string instructions;
  std::string promptPrefix;
  std::string promptSuffix;
  bool usesReasoning = false;

  // The prompt for one transcript: prefix, transcript and suffix with nothing in between.
  std::string prompt(std::string_view transcript) const;
};

// The definition of `arm` for a dictation in `locale` (none: no locale known).
CorrectionPromptDefinition definition(CorrectionPromptArm arm,
                                      const std::optional<std::string>& locale);

}  // namespace corvane::correction
