// How one command of the table is bound to its body: the arguments it obtains, where its body
// runs and how its result becomes the answer.
//
//   sync_command(name, body, extractors...)   obtains the arguments and runs the body inside the
//                                             call, on the thread that delivers it (the main
//                                             thread), and answers before returning
//   async_command(name, body, extractors...)  moves the call into a task on the async runtime,
//                                             which obtains the arguments on a worker thread and
//                                             runs the body on the blocking pool; the answer is
//                                             given when the body ends. `.on_panic(f)` names the
//                                             answer of a body that throws (busy by default).
//
// The body receives the extractors' values in order (see arguments.hpp) and answers one of:
// expected<T, E> (T's JSON, or E's code name as the error), expected<void, E> (null or the code),
// a plain value (its JSON; the command has no error vocabulary) or void (null).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_context/app_handle.hpp"
#include "base/json_writer.hpp"
#include "bindings/arguments.hpp"
#include "bindings/invocation.hpp"
#include "bindings/reply.hpp"
#include "runtime/runtime.hpp"

namespace corvane::bindings {

enum class CommandMode { sync, async };

struct CommandRow {
  std::string_view name;
  CommandMode mode = CommandMode::sync;
  // The JSON argument keys, in the order they are obtained.
  std::vector<std::string_view> argument_keys;
  // Takes the call and answers it (now or later), exactly once.
  std::function<void(lib::AppHandle&, Invocation&&)> handle;
};

namespace detail {

template <class E>
void add_json_key(std::vector<std::string_view>& keys, const E& extractor) {
  if constexpr (requires { extractor.key; }) keys.push_back(extractor.key);
}

template <class... E>
std::vector<std::string_view> json_keys(const E&... extractors) {
  std::vector<std::string_view> keys;
  (add_json_key(keys, extractors), ...);
  return keys;
}

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<expected<T, E>> : std::true_type {};

template <class R>
Answer encode_result(R&& result) {
  using V = std::remove_cvref_t<R>;
  if constexpr (IsExpected<V>::value) {
    if (!result) return Answer{false, json::to_text(result.error())};
    if constexpr (std::is_void_v<typename V::value_type>) {
      return Answer::success("null");
    } else {
      return Answer::success(json::to_text(*result));
    }
  } else {
    return Answer::success(json::to_text(result));
  }
}

// Runs the body with the obtained values and encodes its result.
template <class Body, class... E, class Tuple>
Answer run_body(const Body& body, Tuple& held) {
  return std::apply(
      [&](auto&... h) -> Answer {
        using R = std::invoke_result_t<const Body&, decltype(E::use(h))...>;
        if constexpr (std::is_void_v<R>) {
          body(E::use(h)...);
          return Answer::success("null");
        } else {
          return encode_result(body(E::use(h)...));
        }
      },
      held);
}

}  // namespace detail

template <class Body, class... E>
CommandRow sync_command(std::string_view name, Body body, E... extractors) {
  return CommandRow{name, CommandMode::sync, detail::json_keys(extractors...),
                    [body, extractors...](lib::AppHandle& app, Invocation&& call) {
                      PendingReply reply(call.reply);
                      try {
                        CallArguments args(app, call);
                        auto held = obtain_arguments(args, extractors...);
                        if (!held) {
                          reply.answer(Answer::error_text(held.error()));
                          return;
                        }
                        reply.answer(detail::run_body<Body, E...>(body, *held));
                      } catch (...) {
                        // The pending reply answers busy as it goes.
                      }
                    }};
}

// An asynchronous row under construction; converts to its CommandRow.
template <class Body, class... E>
class AsyncCommand {
 public:
  AsyncCommand(std::string_view name, Body body, E... extractors)
      : name_(name), body_(std::move(body)), extractors_(std::move(extractors)...) {}

  // The answer when the blocking body throws.
  AsyncCommand& on_panic(std::function<Answer()> answer) {
    on_panic_ = std::move(answer);
    return *this;
  }

  operator CommandRow() const {
    return CommandRow{
        name_, CommandMode::async,
        std::apply([](const auto&... e) { return detail::json_keys(e...); }, extractors_),
        [body = body_, extractors = extractors_, on_panic = on_panic_](lib::AppHandle& app,
                                                                       Invocation&& call) {
          start(app, std::move(call), body, extractors, on_panic);
        }};
  }

 private:
  static void start(lib::AppHandle& app, Invocation&& call, const Body& body,
                    const std::tuple<E...>& extractors, const std::function<Answer()>& on_panic) {
    // Refused work is destroyed unrun, and its pending reply answers busy then.
    PendingReply pending(call.reply);
    app.runtime.spawn([&app, call = std::move(call), reply = std::move(pending), body, extractors,
                       on_panic]() mutable {
      CallArguments args(app, call);
      auto held =
          std::apply([&](const auto&... e) { return obtain_arguments(args, e...); }, extractors);
      if (!held) {
        reply.answer(Answer::error_text(held.error()));
        return;
      }
      app.runtime.spawn_blocking(
          [body, held = std::move(*held)]() mutable {
            return detail::run_body<Body, E...>(body, held);
          },
          [reply = std::move(reply), on_panic](runtime::JoinResult<Answer> done) mutable {
            if (done) {
              reply.answer(std::move(*done));
            } else if (on_panic) {
              reply.answer(on_panic());
            }
          });
    });
  }

  std::string_view name_;
  Body body_;
  std::tuple<E...> extractors_;
  std::function<Answer()> on_panic_;
};

template <class Body, class... E>
AsyncCommand<Body, E...> async_command(std::string_view name, Body body, E... extractors) {
  return AsyncCommand<Body, E...>(name, std::move(body), std::move(extractors)...);
}

}  // namespace corvane::bindings
