#include "lib/boundary_types.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace corvane::bindings {

json::Read<permissions::PermissionKind> read_permission_kind(const json::Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, "a permission kind"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto kind = permissions::parse_permission_kind(name)) return *kind;
  return unexpected(
      json::unknown_variant(name, {"microphone", "accessibility", "input_monitoring"}));
}

}  // namespace corvane::bindings
