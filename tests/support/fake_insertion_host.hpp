// An application for router tests: own windows whose focus a test sets, a recorded log of the
// requests emitted to them, and a handler that plays the page's part.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.hpp"
#include "editor_insertion/insertion_host.hpp"

namespace corvane::testing {

class FakeInsertionHost final : public editor_insertion::InsertionHost {
 public:
  using Request = editor_insertion::LocalDictationRequest;

  explicit FakeInsertionHost(Clock& clock)
      : clock_(clock), replies_(std::make_shared<editor_insertion::EditorReplies>()) {}

  editor_insertion::WindowFocus window_focus(std::string_view label) override {
    MutexLock lock(mu_);
    auto found = focus_.find(std::string(label));
    return found == focus_.end() ? editor_insertion::WindowFocus::absent : found->second;
  }
  bool emit_editor_request(std::string_view label, const Request& request) override {
    std::function<bool(const std::string&, const Request&)> page;
    {
      MutexLock lock(mu_);
      emitted_.emplace_back(std::string(label), request);
      page = page_;
    }
    return page ? page(std::string(label), request) : true;
  }
  std::string bundle_identifier() override { return "sh.zarqo.velloth"; }
  Clock& clock() override { return clock_; }
  std::shared_ptr<editor_insertion::EditorReplies> editor_replies() override { return replies_; }

  void set_focus(const std::string& label, editor_insertion::WindowFocus focus) {
    MutexLock lock(mu_);
    focus_[label] = focus;
  }
  // Plays the page: called for every emitted request; its answer is the emit's success.
  void set_page(std::function<bool(const std::string&, const Request&)> page) {
    MutexLock lock(mu_);
    page_ = std::move(page);
  }
  void remove_replies() { replies_.reset(); }
  std::vector<std::pair<std::string, Request>> emitted() {
    MutexLock lock(mu_);
    return emitted_;
  }

 private:
  Clock& clock_;
  std::shared_ptr<editor_insertion::EditorReplies> replies_;
  Mutex mu_;
  std::map<std::string, editor_insertion::WindowFocus> focus_ GUARDED_BY(mu_);
  std::function<bool(const std::string&, const Request&)> page_ GUARDED_BY(mu_);
  std::vector<std::pair<std::string, Request>> emitted_ GUARDED_BY(mu_);
};

}  // namespace corvane::testing
