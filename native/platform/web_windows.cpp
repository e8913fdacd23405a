/*
 * Settles each page call once: success, failure and destruction all go through answer(), which
 * takes the deliver function out under the lock.
 */
#include "platform/web_windows.hpp"

#include <utility>

#include "base/json_writer.hpp"

namespace corvane::platform {

Reply::~Reply() {
  answer(false, json::to_text(std::string_view("command ended without an answer")));
}

bool Reply::succeed(std::string result_json) { return answer(true, std::move(result_json)); }

bool Reply::fail(std::string error_json) { return answer(false, std::move(error_json)); }

bool Reply::answered() {
  MutexLock lock(mutex_);
  return !deliver_;
}

bool Reply::answer(bool ok, std::string json) {
  Deliver deliver;
  {
    MutexLock lock(mutex_);
    if (!deliver_) return false;
    deliver = std::move(deliver_);
    // A moved-from std::function is unspecified, and emptiness is what marks the call answered.
    deliver_ = nullptr;
  }
  // Runs unlocked, so the callback may call answered() without deadlock.
  deliver(ok, std::move(json));
  return true;
}

}  // namespace corvane::platform
