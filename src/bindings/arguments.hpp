// Obtaining a command's arguments, in the order its body declares them.
//
// Each argument kind is an extractor with `obtain` (the value it holds for the body, or the
// failure text that ends the call) and `use` (what the body receives):
//   Service<T>{"name"}   the managed service of type T; fails with the missing-service text
//                        that names the body's parameter and the command
//   SharedService<T>{"name"}  the same, handed to the body as its shared_ptr
//   CallingWindow{}      the calling window's label, from the shell; fails when the calling web
//                        view is not the only web view of a window
//   CallerLabel{}        the calling window's label when there is one; never fails
//   App{}                the running application; never fails
//   Facilities{}         the run's platform facilities; never fails
//   Arg<T>{"key"}        the JSON value under the camelCase key, read by ArgumentDecoder<T>
// JSON arguments: a required key that is absent (or whose value is null) fails, a value of the
// wrong form fails with the decoder's message, keys that no parameter names are ignored, and
// integers must be JSON integers within their type's range (1.0 and 1e3 are not integers).
// The arguments text is parsed strictly (a key given twice is refused) when the first JSON
// argument is obtained.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "base/json_decode.hpp"
#include "base/json_reader.hpp"
#include "bindings/invocation.hpp"

namespace corvane::bindings {

// Reads one JSON argument of type T. `absent()` is the value of a key that is not given (nothing:
// the key is required).
template <class T>
struct ArgumentDecoder;

template <>
struct ArgumentDecoder<std::string> {
  static std::optional<std::string> absent() { return std::nullopt; }
  static json::Read<std::string> decode(const json::Value& v) { return json::read_string(v); }
};
template <>
struct ArgumentDecoder<std::optional<std::string>> {
  static std::optional<std::optional<std::string>> absent() { return std::optional<std::string>(); }
  static json::Read<std::optional<std::string>> decode(const json::Value& v);
};
template <>
struct ArgumentDecoder<bool> {
  static std::optional<bool> absent() { return std::nullopt; }
  static json::Read<bool> decode(const json::Value& v) { return json::read_bool(v); }
};
template <>
struct ArgumentDecoder<std::uint32_t> {
  static std::optional<std::uint32_t> absent() { return std::nullopt; }
  static json::Read<std::uint32_t> decode(const json::Value& v) { return json::read_u32(v); }
};
template <>
struct ArgumentDecoder<std::uint64_t> {
  static std::optional<std::uint64_t> absent() { return std::nullopt; }
  static json::Read<std::uint64_t> decode(const json::Value& v) { return json::read_u64(v); }
};
template <>
struct ArgumentDecoder<std::int64_t> {
  static std::optional<std::int64_t> absent() { return std::nullopt; }
  static json::Read<std::int64_t> decode(const json::Value& v) { return json::read_i64(v); }
};

// The decoder of a required argument that `read` reads (a function from the JSON value to
// json::Read<T>), for the command table's own argument types.
template <class T, auto read>
struct DecodedBy {
  static std::optional<T> absent() { return std::nullopt; }
  static json::Read<T> decode(const json::Value& v) { return read(v); }
};

// The call whose arguments are being obtained.
class CallArguments {
 public:
  CallArguments(app_context::AppHandle& app, const Invocation& invocation)
      : app_(app), invocation_(invocation) {}

  app_context::AppHandle& app() const { return app_; }
  const Invocation& invocation() const { return invocation_; }
  const std::string& command() const { return invocation_.command; }

  // The value under `key`: nullptr when the key is absent; the parser's message when the
  // arguments text is not one JSON object.
  expected<const json::Value*, std::string> member(std::string_view key);

 private:
  app_context::AppHandle& app_;
  const Invocation& invocation_;
  // The parsed arguments, made on the first member() call (held by pointer, so that this header
  // needs only the JSON library's declarations).
  std::shared_ptr<const expected<json::Value, std::string>> parsed_;
};

template <class T>
struct Service {
  std::string_view parameter;  // the body's name for the service, for the missing-service text
  using Held = std::shared_ptr<T>;
  expected<Held, std::string> obtain(CallArguments& call) const {
    if (auto service = call.app().services.template try_get<T>()) return service;
    return unexpected(missing_service_text(parameter, call.command()));
  }
  static T& use(Held& held) { return *held; }
};

// The managed service as the shared reference, for a body that hands it to work outliving the
// call.
template <class T>
struct SharedService : Service<T> {
  static const std::shared_ptr<T>& use(typename Service<T>::Held& held) { return held; }
};

struct CallingWindow {
  using Held = std::string;
  expected<Held, std::string> obtain(CallArguments& call) const {
    if (const auto& label = call.invocation().window_label) return *label;
    return unexpected(std::string(not_a_window_text()));
  }
  static const std::string& use(Held& held) { return held; }
};

// The caller's window label when the call came from a window's only web view; never fails.
struct CallerLabel {
  using Held = std::optional<std::string>;
  expected<Held, std::string> obtain(CallArguments& call) const {
    return call.invocation().window_label;
  }
  static const std::optional<std::string>& use(Held& held) { return held; }
};

// The run's platform facilities; never fails.
struct Facilities {
  using Held = platform::Platform*;
  expected<Held, std::string> obtain(CallArguments& call) const { return &call.app().platform; }
  static const platform::Platform& use(Held& held) { return *held; }
};

struct App {
  using Held = app_context::AppHandle*;
  expected<Held, std::string> obtain(CallArguments& call) const { return &call.app(); }
  static app_context::AppHandle& use(Held& held) { return *held; }
};

template <class T>
struct Arg {
  std::string_view key;
  using Held = T;
  expected<Held, std::string> obtain(CallArguments& call) const {
    auto fail = [&](std::string_view message) {
      return unexpected(invalid_args_text(key, call.command(), message));
    };
    auto value = call.member(key);
    if (!value) return fail(value.error());
    if (*value == nullptr) {
      if (auto fallback = ArgumentDecoder<T>::absent()) return std::move(*fallback);
      return fail(missing_key_message(call.command(), key));
    }
    auto decoded = ArgumentDecoder<T>::decode(**value);
    if (!decoded) return fail(decoded.error());
    return std::move(*decoded);
  }
  static T& use(Held& held) { return held; }
};

// Obtains every argument in order; the first failure's text ends it, and what was obtained
// before is released.
template <class... E>
expected<std::tuple<typename E::Held...>, std::string> obtain_arguments(CallArguments& call,
                                                                        const E&... extractors) {
  std::tuple<std::optional<typename E::Held>...> held;
  std::optional<std::string> failure;
  auto step = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const auto& extractor) {
    if (failure) return;
    auto value = extractor.obtain(call);
    if (!value) {
      failure = std::move(value.error());
    } else {
      std::get<I>(held) = std::move(*value);
    }
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (step(std::integral_constant<std::size_t, I>{}, extractors), ...);
  }
  (std::index_sequence_for<E...>{});
  if (failure) return unexpected(std::move(*failure));
  return std::apply([](auto&... h) { return std::tuple<typename E::Held...>(std::move(*h)...); },
                    held);
}

}  // namespace corvane::bindings
