#include "bindings/arguments.hpp"

namespace corvane::bindings {

expected<const json::Value*, std::string> CallArguments::member(std::string_view key) {
  if (!parsed_) parsed_ = json::parse_strict(invocation_.arguments);
  if (!*parsed_) return unexpected(parsed_->error());
  const json::Value& object = **parsed_;
  if (!object.is_object()) return unexpected(json::invalid_type(object, "a map"));
  auto it = object.find(key);
  if (it == object.end()) return static_cast<const json::Value*>(nullptr);
  return &*it;
}

}  // namespace corvane::bindings
