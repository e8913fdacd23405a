// A speech engine whose answers the test sets and whose calls it records. For the registry's
// tests.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.hpp"
#include "transcription/speech_engine.hpp"

namespace corvane::transcription::testing {

class FakeEngine : public SpeechEngine {
 public:
  explicit FakeEngine(std::string id) : id_(std::move(id)) {}

  SpeechModelDescriptor descriptor() override {
    ++descriptor_calls;
    return {id_, "Name of " + id_, "Family", std::optional<std::uint64_t>(42), "2 languages"};
  }
  void cancel() override {}
  bool is_installed() override { return installed; }
  bool supports_locale(const Locale& locale) override {
    return !locale || unsupported.count(*locale) == 0;
  }
  expected<void, ErrorCode> prepare(const Locale& locale) override {
    {
      MutexLock lock(mutex_);
      prepared.push_back(locale.value_or("auto"));
    }
    if (during_prepare) during_prepare();
    if (auto failure = failures.find(locale.value_or("auto")); failure != failures.end()) {
      return unexpected(failure->second);
    }
    return {};
  }
  TranscribeResult transcribe(std::span<const float>, const Locale&) override {
    return std::optional<TranscriptionResult>();
  }

  bool installed = true;
  std::set<std::string> unsupported;
  std::map<std::string, ErrorCode> failures;  // by locale, "auto" for none
  std::function<void()> during_prepare;
  std::vector<std::string> prepared;  // locales in call order, "auto" for none
  int descriptor_calls = 0;

 private:
  // Orders the recorded calls; a test sets the answers and reads the calls between its own calls.
  Mutex mutex_;
  std::string id_;
};

}  // namespace corvane::transcription::testing
