/*
 * Keeps the scripted state behind one lock and answers from copies of it. The availability and the
 * reply are independent: respond() never looks at the availability, so a model set unavailable
 * still answers when a reply is set.
 */
#include "platform/sim/sim_language_model.hpp"

namespace corvane::platform {

LanguageModelAvailability SimLanguageModel::availability() {
  MutexLock lock(mutex_);
  return availability_;
}

expected<GeneratedContent, LanguageModelError> SimLanguageModel::respond(
    const LanguageModelRequest& request, std::stop_token stop) {
  Reply reply;
  {
    // Recording comes before the reply is checked, so unanswered requests are kept too. The reply
    // is copied, so a set_reply during a running call changes later requests only.
    MutexLock lock(mutex_);
    requests_.push_back(request);
    reply = reply_;
  }
  if (!reply) return unexpected(LanguageModelError::unavailable);
  return reply(request, std::move(stop));
}

void SimLanguageModel::set_available(bool available) {
  set_availability(available ? LanguageModelAvailability::available
                             : LanguageModelAvailability::unavailable);
}

void SimLanguageModel::set_availability(LanguageModelAvailability availability) {
  MutexLock lock(mutex_);
  availability_ = availability;
}

void SimLanguageModel::set_reply(Reply reply) {
  MutexLock lock(mutex_);
  reply_ = std::move(reply);
}

void SimLanguageModel::reply_with_content(GeneratedContent content) {
  // The lambda keeps its own content and returns a copy each time, so repeated requests get the
  // same answer.
  set_reply([content = std::move(content)](const LanguageModelRequest&, std::stop_token)
                -> expected<GeneratedContent, LanguageModelError> { return content; });
}

void SimLanguageModel::reply_with_error(LanguageModelError error) {
  set_reply([error](const LanguageModelRequest&,
                    std::stop_token) -> expected<GeneratedContent, LanguageModelError> {
    return unexpected(error);
  });
}

std::vector<LanguageModelRequest> SimLanguageModel::requests() const {
  MutexLock lock(mutex_);
  return requests_;
}

}  // namespace corvane::platform
