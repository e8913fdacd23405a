#include "bindings/command_binding.hpp"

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

CommandHandler async_handler(Binder bind, std::function<Answer()> on_panic) {
  return [bind = std::move(bind), on_panic = std::move(on_panic)](app_context::AppHandle& app,
                                                                  Invocation&& call) {
    // Refused work is destroyed unrun, and its pending reply answers busy then.
    PendingReply pending(call.reply);
    app.runtime.spawn([&app, call = std::move(call), reply = std::move(pending), bind,
                       on_panic]() mutable {
      CallArguments args(app, call);
      auto bound = bind(args);
      if (!bound) {
        reply.answer(Answer::error_text(bound.error()));
        return;
      }
      app.runtime.spawn_blocking(std::move(*bound), [reply = std::move(reply), on_panic](
                                                        runtime::JoinResult<Answer> done) mutable {
        if (done) {
          reply.answer(std::move(*done));
        } else if (on_panic) {
          reply.answer(on_panic());
        }
      });
    });
  };
}

}  // namespace corvane::bindings::detail
