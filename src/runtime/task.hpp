// A move-only closure taking no arguments and answering nothing.
//
// Work handed to the runtime often owns things that cannot be copied (a command's reply handle,
// a one-shot channel's sending end), so std::function, which must be copyable, does not serve.
// A Task runs at most once; an empty Task does nothing when run. Not safe to share between
// threads; move it to the thread that runs it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::runtime {

class Task {
 public:
  Task() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Task> && std::is_invocable_v<F&>) Task(F&& f)
      : body_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f))) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  explicit operator bool() const { return body_ != nullptr; }
  // Runs the closure and releases it (with everything it captured) before returning, also when
  // it throws.
  void operator()() {
    auto body = std::move(body_);
    if (body) body->run();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Holder final : Base {
    explicit Holder(F&& closure) : f(std::move(closure)) {}
    explicit Holder(const F& closure) : f(closure) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> body_;
};

}  // namespace corvane::runtime
