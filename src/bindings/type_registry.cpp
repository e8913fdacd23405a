/*
 * Builds type descriptions from names, members and variants, and gathers those the boundary uses
 * into one ordered list. The description builders record which named types a shape refers to;
 * build_type_registry starts from the command rows, goes on to the events, and follows those
 * references through add_type. The list holds pointers into the caller's described types, so that
 * storage must outlive the registry and stay in place.
 */
#include "bindings/type_registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/enum_names.hpp"
#include "events/registry.hpp"

namespace corvane::bindings {
namespace {

using K = TypeKind;

TypeDescription named(std::string_view name, TypeKind kind) {
  TypeDescription type;
  type.name = name;
  type.kind = kind;
  return type;
}

// Adds the type a type text names to `references`, once.
void add_reference(std::vector<std::string>& references, std::string_view type) {
  std::string_view reference = named_type(type);
  if (reference.empty()) return;
  // A record with members of types "X" and "list of X" refers to X once, at the place of the
  // first.
  if (std::find(references.begin(), references.end(), reference) != references.end()) return;
  references.emplace_back(reference);
}

// Returns the element itself, not a copy, because add_type recognises a type by its address. The
// first entry wins if two share a name.
const TypeDescription& find_type(std::span<const TypeDescription> described,
                                 std::string_view name) {
  for (const TypeDescription& type : described) {
    if (type.name == name) return type;
  }
  // A name the boundary uses without a description is a fault of the described types.
  std::fprintf(stderr, "[bindings] no description of the type %.*s\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

void add_type(std::vector<const TypeDescription*>& registry,
              std::span<const TypeDescription> described, std::string_view name) {
  if (name.empty()) return;
  const TypeDescription& type = find_type(described, name);
  if (std::find(registry.begin(), registry.end(), &type) != registry.end()) return;
  // Entered before its references are followed, so a type that refers back to itself, directly or
  // through others, is found by the check above and the recursion ends.
  registry.push_back(&type);
  for (const std::string& reference : type.references) add_type(registry, described, reference);
}

// The names stand in the order of TypeKind's enumerators, ending at unit; a new kind needs its
// name at the matching position.
constexpr EnumNames<TypeKind, TypeKind::unit> kKindNames{"record",
                                                         "string_enumeration",
                                                         "tagged_enumeration",
                                                         "adjacently_tagged_enumeration",
                                                         "newtype",
                                                         "unit"};

}  // namespace

std::string_view type_kind_name(TypeKind kind) { return kKindNames.name(kind); }

// Marks the name before the caller descends into the members, which ends the recursion for types
// that reach themselves. Only views are kept, so the names' text must outlive the collector.
bool TypeCollector::first(std::string_view name) {
  if (std::find(reached_.begin(), reached_.end(), name) != reached_.end()) return false;
  reached_.push_back(name);
  return true;
}

TypeDescription record_description(std::string_view name, std::vector<FieldDescription> fields) {
  TypeDescription type = named(name, K::record);
  type.fields = std::move(fields);
  for (const FieldDescription& field : type.fields) add_reference(type.references, field.type);
  return type;
}

TypeDescription names_description(std::string_view name, std::span<const std::string_view> names) {
  TypeDescription type = named(name, K::string_enumeration);
  type.names.assign(names.begin(), names.end());
  return type;
}

TypeDescription tagged_description(std::string_view name, std::string_view tag,
                                   std::vector<VariantDescription> variants, TypeKind kind) {
  TypeDescription type = named(name, kind);
  type.tag = tag;
  type.variants = std::move(variants);
  for (const VariantDescription& variant : type.variants) {
    // A variant may wrap a record that has the union's own name; no reference to itself is
    // recorded for it.
    if (!variant.record.empty() && variant.record != name) {
      add_reference(type.references, variant.record);
    }
    for (const FieldDescription& field : variant.fields) {
      add_reference(type.references, field.type);
    }
  }
  return type;
}

TypeDescription newtype_description(std::string_view name, std::string wrapped) {
  TypeDescription type = named(name, K::newtype);
  type.wrapped = std::move(wrapped);
  add_reference(type.references, type.wrapped);
  return type;
}

TypeDescription unit_description(std::string_view name) { return named(name, K::unit); }

TypeRegistry build_type_registry(std::span<const CommandRow> commands,
                                 std::span<const TypeDescription> described) {
  std::vector<const TypeDescription*> registry;
  for (const CommandRow& command : commands) {
    for (const CommandParameter& parameter : command.description.parameters) {
      add_type(registry, described, named_type(parameter.type));
    }
    add_type(registry, described, named_type(command.description.result));
    add_type(registry, described, command.description.errors);
  }
  // Taken before the events are walked: if the commands reach A and B and the events B and C, the
  // list is A, B, C and this count is 2.
  const std::size_t from_commands = registry.size();
  for (const events::EventDescription& event : events::kAppEvents) {
    add_type(registry, described, event.payload_type);
  }
  return TypeRegistry{std::move(registry), from_commands};
}

std::string_view named_type(std::string_view type) {
  constexpr std::string_view kList = "list of ";
  constexpr std::string_view kOrNull = " or null";
  // Both ends are cut, so "list of X or null" gives X, while "list of text" is cut to "text", a
  // primitive, and names nothing.
  if (type.starts_with(kList)) type.remove_prefix(kList.size());
  if (type.ends_with(kOrNull)) type.remove_suffix(kOrNull.size());
  for (std::string_view primitive :
       {"text", "optional text", "boolean", "unsigned 8-bit", "unsigned 32-bit", "unsigned 64-bit",
        "signed 64-bit", "32-bit float", "null"}) {
    if (type == primitive) return {};
  }
  return type;
}

}  // namespace corvane::bindings
