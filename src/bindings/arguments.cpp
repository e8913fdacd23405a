/*
 * Looks up command arguments in a JSON text parsed at the first lookup, whose result, good or bad,
 * serves the later ones.
 */
#include "bindings/arguments.hpp"

#include <nlohmann/json.hpp>

namespace corvane::bindings {

json::Read<std::optional<std::string>> ArgumentDecoder<std::optional<std::string>>::decode(
    const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto s = json::read_string(v);
  if (!s) return unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

expected<const json::Value*, std::string> CallArguments::member(std::string_view key) {
  if (!parsed_) {
    parsed_ = std::make_shared<const expected<json::Value, std::string>>(
        json::parse_strict(invocation_.arguments));
  }
  if (!*parsed_) return unexpected(parsed_->error());
  const json::Value& object = **parsed_;
  if (!object.is_object()) return unexpected(json::invalid_type(object, "a map"));
  auto it = object.find(key);
  // Absence is a success holding nullptr, so Arg can try the decoder's absent() value; an explicit
  // null reaches decode() instead.
  if (it == object.end()) return static_cast<const json::Value*>(nullptr);
  // Points into parsed_, so it must not outlive that value.
  return &*it;
}

}  // namespace corvane::bindings
