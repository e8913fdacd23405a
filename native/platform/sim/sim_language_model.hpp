// A scripted language model for tests: available until the test says otherwise (and why not),
// answers each request with the test's reply function (unavailable when none is set) and records
// every request it was given, in order. Thread-safe; the reply function is called without the
// model's lock held, so it may block (until its stop token is requested, say).
#pragma once

#include <functional>
#include <vector>

#include "base/mutex.hpp"
#include "platform/language_model.hpp"

namespace corvane::platform {

class SimLanguageModel : public LanguageModel {
 public:
  using Reply = std::function<expected<GeneratedContent, LanguageModelError>(
      const LanguageModelRequest&, std::stop_token)>;

  LanguageModelAvailability availability() override;
  expected<GeneratedContent, LanguageModelError> respond(const LanguageModelRequest& request,
                                                         std::stop_token stop) override;

  // false: unavailable without a reason.
  void set_available(bool available);
  void set_availability(LanguageModelAvailability availability);
  void set_reply(Reply reply);
  // Answers every later request with these fields.
  void reply_with_content(GeneratedContent content);
  // Answers every later request with this error.
  void reply_with_error(LanguageModelError error);
  std::vector<LanguageModelRequest> requests() const;

 private:
  mutable Mutex mutex_;
  LanguageModelAvailability availability_ GUARDED_BY(mutex_) = LanguageModelAvailability::available;
  Reply reply_ GUARDED_BY(mutex_);
  std::vector<LanguageModelRequest> requests_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
