#include "bindings/command_binding.hpp"

#include <atomic>
#include <memory>

namespace corvane::bindings::detail {

CommandHandler sync_handler(Binder bind) {
  return [bind = std::move(bind)](app_context::AppHandle& app, Invocation&& call) {
    PendingReply reply(call.reply);
    try {
      CallArguments args(app, call);
      auto bound = bind(args);
      if (!bound) {
        reply.answer(Answer::error_text(bound.error()));
        return;
      }
      reply.answer((*bound)());
    } catch (...) {
      // The pending reply answers busy as it goes.
    }
  };
}

namespace {

// Runs the row's dropped handler when the last holder lets go without the body having run: the
// work was refused and destroyed unrun, wherever that happened.
class UnrunCall {
 public:
  UnrunCall(app_context::AppHandle& app, const Invocation& call, Binder on_dropped)
      : app_(app),
        call_{call.window_label, call.command, call.arguments, nullptr},
        on_dropped_(std::move(on_dropped)) {}
  UnrunCall(const UnrunCall&) = delete;
  UnrunCall& operator=(const UnrunCall&) = delete;
  ~UnrunCall() {
    if (ran_) return;
    try {
      CallArguments args(app_, call_);
      if (auto bound = on_dropped_(args)) (void)(*bound)();
    } catch (...) {
      // Nothing more can be done for a call that could not run.
    }
  }
  void ran() { ran_ = true; }

 private:
  app_context::AppHandle& app_;
  const Invocation call_;
  const Binder on_dropped_;
  std::atomic<bool> ran_{false};
};

}  // namespace

CommandHandler async_handler(Binder bind, std::function<Answer()> on_exception, Binder on_dropped) {
  return [bind = std::move(bind), on_exception = std::move(on_exception),
          on_dropped = std::move(on_dropped)](app_context::AppHandle& app, Invocation&& call) {
    // Refused work is destroyed unrun, and its pending reply answers busy then.
    PendingReply pending(call.reply);
    std::shared_ptr<UnrunCall> unrun;
    if (on_dropped) unrun = std::make_shared<UnrunCall>(app, call, on_dropped);
    app.runtime.spawn([&app, call = std::move(call), reply = std::move(pending), bind, on_exception,
                       unrun = std::move(unrun)]() mutable {
      CallArguments args(app, call);
      auto bound = bind(args);
      if (!bound) {
        // The body cannot run for any runtime: nothing is left for the dropped handler.
        if (unrun) unrun->ran();
        reply.answer(Answer::error_text(bound.error()));
        return;
      }
      auto body = [body = std::move(*bound), unrun = std::move(unrun)]() mutable {
        if (unrun) unrun->ran();
        return body();
      };
      app.runtime.spawn_blocking(std::move(body), [reply = std::move(reply), on_exception](
                                                      runtime::JoinResult<Answer> done) mutable {
        if (done) {
          reply.answer(std::move(*done));
        } else if (on_exception) {
          reply.answer(on_exception());
        }
      });
    });
  };
}

}  // namespace corvane::bindings::detail
