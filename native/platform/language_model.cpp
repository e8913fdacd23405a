/*
 * Defines the model interface's virtual destructor out of line, with the default body.
 */
#include "platform/language_model.hpp"

namespace corvane::platform {

LanguageModel::~LanguageModel() = default;

}  // namespace corvane::platform
