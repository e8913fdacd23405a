#include "platform/global_shortcuts.hpp"

#include <future>
#include <memory>

namespace corvane::platform {

ShellResult<> run_on_main_thread(AppLoop& loop, const std::function<ShellResult<>()>& work) {
  if (loop.is_main_thread()) return work();
  auto answer = std::make_shared<std::promise<ShellResult<>>>();
  std::future<ShellResult<>> answered = answer->get_future();
  // The caller waits until the task has run or was dropped, so borrowing `work` is safe.
  const std::function<ShellResult<>()>* borrowed = &work;
  const ShellError ended{"the application's event loop has ended"};
  // Only the task holds the promise: a task dropped unrun breaks it, which ends the wait.
  if (!loop.post([answer = std::move(answer), borrowed] { answer->set_value((*borrowed)()); })) {
    return unexpected(ended);
  }
  try {
    return answered.get();
  } catch (const std::future_error&) {
    // The loop ended with the task still queued: the task was dropped unrun.
    return unexpected(ended);
  }
}

}  // namespace corvane::platform
