#include "platform/language_model.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/unavailable_language_model.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<LanguageModel>& instance() {
  static DefaultInstance<LanguageModel> slot([]() -> std::shared_ptr<LanguageModel> {
    return std::make_shared<UnavailableLanguageModel>();
  });
  return slot;
}

}  // namespace

LanguageModel::~LanguageModel() = default;

std::shared_ptr<LanguageModel> default_language_model() { return instance().get(); }

void set_default_language_model(std::shared_ptr<LanguageModel> model) {
  instance().set(std::move(model));
}

}  // namespace corvane::platform
