// How one command of the table is bound to its body: the arguments it obtains, where its body
// runs and how its result becomes the answer.
//
//   sync_command(name, body, extractors...)   obtains the arguments and runs the body inside the
//                                             call, on the thread that delivers it (the main
//                                             thread), and answers before returning
//   async_command(name, body, extractors...)  moves the call into a task on the async runtime,
//                                             which obtains the arguments on a worker thread and
//                                             runs the body on the blocking pool; the answer is
//                                             given when the body ends. `.on_exception(f)` names
//                                             the answer of a body that throws (busy by default);
//                                             `.on_dropped(body, extractors...)` what runs, with
//                                             the call's arguments, when the runtime refuses the
//                                             work and the body never runs (the call is answered
//                                             busy then).
//
// The body receives the extractors' values in order (see arguments.hpp) and answers one of:
// expected<T, E> (T's JSON, or E's code name as the error), expected<void, E> (null or the code),
// a plain value (its JSON; the command has no error vocabulary) or void (null).
//
// The row describes itself from the same types: its JSON parameters (key and type text), its
// result's type text and its error vocabulary (bindings/boundary_type.hpp), and the row keeps
// what those types reach (the described types, bindings/type_description.hpp). That
// description is what the pages' typed bindings are generated from.
//
// Only obtaining the arguments and running the body depend on the row's types; answering,
// catching and the trip through the runtime are the same for every row and are compiled once
// (command_binding.cpp), so that a table of many rows stays quick to build.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_context/app_handle.hpp"
#include "base/json_writer.hpp"
#include "bindings/arguments.hpp"
#include "bindings/boundary_type.hpp"
#include "bindings/invocation.hpp"
#include "bindings/reply.hpp"
#include "bindings/type_description.hpp"
#include "runtime/runtime.hpp"

namespace corvane::bindings {

enum class CommandMode { sync, async };

// Takes one call and answers it (now or later), exactly once.
using CommandHandler = std::function<void(app_context::AppHandle&, Invocation&&)>;

// One JSON argument: the camelCase key the page sends and its type text.
struct CommandParameter {
  std::string_view key;
  std::string type;

  bool operator==(const CommandParameter&) const = default;
};

// What a row offers the pages, derived from its body and extractors.
struct CommandDescription {
  // The JSON arguments, in the order they are obtained; services, the calling window and the
  // application are not among them.
  std::vector<CommandParameter> parameters;
  std::string result;       // the type text of the answer's value
  std::string_view errors;  // the error vocabulary's name; empty: a plain command

  bool operator==(const CommandDescription&) const = default;
};

struct CommandRow {
  std::string_view name;
  CommandMode mode = CommandMode::sync;
  CommandDescription description;
  CommandHandler handle;
  // What the parameters', the result's and the error vocabulary's C++ types reach: the
  // described types that cross.
  std::vector<CollectTypes> types;
};

namespace detail {

// A call's body together with the arguments obtained for it: running it runs the body and
// encodes its result.
using BoundBody = std::function<Answer()>;
// Obtains one call's arguments: the bound body, or the failure text that ends the call (what was
// obtained before the failure is released).
using Binder = std::function<expected<BoundBody, std::string>(CallArguments&)>;

// The handlers of both modes around a row's binder (command_binding.cpp). `on_dropped` may be
// empty.
CommandHandler sync_handler(Binder bind);
CommandHandler async_handler(Binder bind, std::function<Answer()> on_exception, Binder on_dropped);

template <class E>
void add_parameter(std::vector<CommandParameter>& parameters, const E& extractor) {
  if constexpr (requires { extractor.key; }) {
    parameters.push_back({extractor.key, type_text<typename E::Held>()});
  }
}

template <class E>
void add_reached(std::vector<CollectTypes>& types, const E& extractor) {
  if constexpr (requires { extractor.key; }) types.push_back(&collect_types<typename E::Held>);
}

// The result type of a row whose body receives what extractors of types E obtain.
template <class Body, class... E>
using BodyResult = std::remove_cvref_t<
    std::invoke_result_t<const Body&, decltype(E::use(std::declval<typename E::Held&>()))...>>;

// The description of a row whose body receives what `extractors` obtain.
template <class Body, class... E>
CommandDescription describe(const E&... extractors) {
  using R = BodyResult<Body, E...>;
  CommandDescription description{{}, result_text<R>(), error_vocabulary<R>()};
  (add_parameter(description.parameters, extractors), ...);
  return description;
}

// What the types of that row's JSON parameters, result and error vocabulary reach.
template <class Body, class... E>
std::vector<CollectTypes> reached_types(const E&... extractors) {
  using R = BodyResult<Body, E...>;
  std::vector<CollectTypes> types{&collect_types<typename ResultValue<R>::type>};
  if constexpr (IsExpected<R>::value) types.push_back(&collect_types<typename R::error_type>);
  (add_reached(types, extractors), ...);
  return types;
}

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
        using R = std::invoke_result_t<const Body&, decltype(E::use(*h))...>;
        if constexpr (std::is_void_v<R>) {
          body(E::use(*h)...);
          return Answer::success("null");
        } else {
          return encode_result(body(E::use(*h)...));
        }
      },
      held);
}

// Obtains one argument into `slot`; false, with the failure text, when it fails.
template <class E>
bool obtain_into(const E& extractor, CallArguments& call, std::optional<typename E::Held>& slot,
                 std::string& failure) {
  auto value = extractor.obtain(call);
  if (!value) {
    failure = std::move(value.error());
    return false;
  }
  slot = std::move(*value);
  return true;
}

// Obtains every argument in order, stopping at the first failure.
template <class Body, class... E, std::size_t... I>
expected<BoundBody, std::string> bind_call(const Body& body, const std::tuple<E...>& extractors,
                                           CallArguments& call, std::index_sequence<I...>) {
  std::tuple<std::optional<typename E::Held>...> held;
  std::string failure;
  if (!(obtain_into(std::get<I>(extractors), call, std::get<I>(held), failure) && ...)) {
    return unexpected(std::move(failure));
  }
  return BoundBody(
      [body, held = std::move(held)]() mutable { return run_body<Body, E...>(body, held); });
}

template <class Body, class... E>
Binder binder(Body body, E... extractors) {
  return [body = std::move(body),
          extractors = std::tuple<E...>(std::move(extractors)...)](CallArguments& call) {
    return bind_call(body, extractors, call, std::index_sequence_for<E...>{});
  };
}

}  // namespace detail

template <class Body, class... E>
CommandRow sync_command(std::string_view name, Body body, E... extractors) {
  CommandDescription description = detail::describe<Body>(extractors...);
  std::vector<CollectTypes> types = detail::reached_types<Body>(extractors...);
  return CommandRow{name, CommandMode::sync, std::move(description),
                    detail::sync_handler(detail::binder(std::move(body), std::move(extractors)...)),
                    std::move(types)};
}

// An asynchronous row under construction; converts to its CommandRow.
class AsyncCommand {
 public:
  AsyncCommand(std::string_view name, CommandDescription description,
               std::vector<CollectTypes> types, detail::Binder bind)
      : name_(name),
        description_(std::move(description)),
        types_(std::move(types)),
        bind_(std::move(bind)) {}

  // The answer when the blocking body throws.
  AsyncCommand& on_exception(std::function<Answer()> answer) {
    on_exception_ = std::move(answer);
    return *this;
  }

  // Runs `body` with what `extractors` obtain from the call when the row's body is dropped unrun:
  // for a call that left state behind which only its body would have settled. Its result is
  // dropped; the call is answered busy.
  template <class Body, class... E>
  AsyncCommand& on_dropped(Body body, E... extractors) {
    on_dropped_ = detail::binder(std::move(body), std::move(extractors)...);
    return *this;
  }

  operator CommandRow() const {
    return CommandRow{name_, CommandMode::async, description_,
                      detail::async_handler(bind_, on_exception_, on_dropped_), types_};
  }

 private:
  std::string_view name_;
  CommandDescription description_;
  std::vector<CollectTypes> types_;
  detail::Binder bind_;
  std::function<Answer()> on_exception_;
  detail::Binder on_dropped_;
};

template <class Body, class... E>
AsyncCommand async_command(std::string_view name, Body body, E... extractors) {
  CommandDescription description = detail::describe<Body>(extractors...);
  std::vector<CollectTypes> types = detail::reached_types<Body>(extractors...);
  return AsyncCommand(name, std::move(description), std::move(types),
                      detail::binder(std::move(body), std::move(extractors)...));
}

}  // namespace corvane::bindings
