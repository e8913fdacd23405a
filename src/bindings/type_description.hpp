// How the types that cross the boundary between the pages and the core are described: each
// record, enumeration or union by its name, its kind and its shape, and the collector that reaches
// the described records (base/record_description.hpp) from C++ types, so that a command row's
// parameter and result types bring their records' descriptions with them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/record_description.hpp"
#include "bindings/boundary_type.hpp"

namespace corvane::bindings {

enum class TypeKind {
  record,
  string_enumeration,
  tagged_enumeration,
  adjacently_tagged_enumeration,
  newtype,
  unit,
};

std::string_view type_kind_name(TypeKind kind);

// One member of a record described from its description: its JSON key, its type text, and
// whether the page may leave it out.
struct FieldDescription {
  std::string_view key;
  std::string type;
  bool optional = false;
};

// One variant of a tagged enumeration: the tag's value, the members written after the tag, and
// the named record whose members they are when the variant wraps one.
struct VariantDescription {
  std::string_view name;
  std::vector<FieldDescription> fields;
  std::string_view record;
};

// Each type is described from its own description or table beside its C++ type; the
// members that its kind does not use stay empty.
struct TypeDescription {
  std::string_view name;
  TypeKind kind = TypeKind::record;
  // The named types of its fields, variants or wrapped value, in declaration order.
  std::vector<std::string> references;
  // A record's members.
  std::vector<FieldDescription> fields;
  // A string enumeration's names.
  std::vector<std::string_view> names;
  // A tagged enumeration's tag key and its variants in order.
  std::string_view tag;
  std::vector<VariantDescription> variants;
  // A newtype's wrapped type text.
  std::string wrapped;
};

// A record described from its members; its references are its members' named types.
TypeDescription record_description(std::string_view name, std::vector<FieldDescription> fields);
// A string enumeration (an error vocabulary among them) described from its names.
TypeDescription names_description(std::string_view name, std::span<const std::string_view> names);
// An enumeration with data: an object whose member `tag` names the variant, followed by that
// variant's members. `kind` is tagged_enumeration or adjacently_tagged_enumeration.
TypeDescription tagged_description(std::string_view name, std::string_view tag,
                                   std::vector<VariantDescription> variants,
                                   TypeKind kind = TypeKind::tagged_enumeration);
// A type written as the one value it wraps (type text `wrapped`).
TypeDescription newtype_description(std::string_view name, std::string wrapped);
// A type that carries nothing and is written as null.
TypeDescription unit_description(std::string_view name);

// The descriptions of the described records that C++ types reach, each record once, followed by
// the records its members reach.
class TypeCollector {
 public:
  // Adds the record T names (through lists and optionals) and those its members reach; types
  // that are not described records add nothing.
  template <class T>
  void add();

  std::vector<TypeDescription> take() { return std::move(types_); }

 private:
  // False when `name` was reached before.
  bool first(std::string_view name);

  std::vector<std::string_view> reached_;
  std::vector<TypeDescription> types_;
};

// Adds what T reaches to a collector: a command row keeps one for each parameter and its result.
using CollectTypes = void (*)(TypeCollector&);
template <class T>
void collect_types(TypeCollector& collector) {
  collector.add<T>();
}

// The record description of R, made from its `describe_record` value.
template <records::Described R>
TypeDescription describe_record_type() {
  std::vector<FieldDescription> fields;
  records::for_each_member<R>([&](const auto& m) {
    using Value = typename std::remove_cvref_t<decltype(m)>::Value;
    fields.push_back(FieldDescription{m.key, type_text<Value>(), false});
  });
  return record_description(records::description_of<R>().name, std::move(fields));
}

template <class T>
void TypeCollector::add() {
  if constexpr (detail::IsVector<T>::value || detail::IsOptional<T>::value) {
    add<typename T::value_type>();
  } else if constexpr (records::Described<T>) {
    if (!first(records::description_of<T>().name)) return;
    types_.push_back(describe_record_type<T>());
    records::for_each_member<T>(
        [&](const auto& m) { add<typename std::remove_cvref_t<decltype(m)>::Value>(); });
  }
}

}  // namespace corvane::bindings
