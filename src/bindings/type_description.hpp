// How the types that cross the boundary between the pages and the core are described: each
// record, enumeration or union by its name, its kind and its shape, and the collector that reaches
// the described records, tagged unions and enumerations (base/record_description.hpp,
// base/enum_description.hpp) from C++ types, so that a command row's parameter, result and error
// types bring their descriptions with them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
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

// The descriptions of the described types that C++ types reach, each type once, followed by the
// types its members reach.
class TypeCollector {
 public:
  // Adds the described record, union or enumeration T names (through lists and optionals) and
  // those its members reach; types that are not described add nothing.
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

namespace detail {

// Calls `f` with each element of a tuple in order.
template <class Tuple, class F>
void for_each_element(const Tuple& tuple, F&& f) {
  std::apply([&](const auto&... element) { (f(element), ...); }, tuple);
}

// The descriptions of a tuple of `records::member`s, in order.
template <class Members>
std::vector<FieldDescription> fields_of(const Members& members) {
  std::vector<FieldDescription> fields;
  for_each_element(members, [&](const auto& m) {
    using Value = typename std::remove_cvref_t<decltype(m)>::Value;
    fields.push_back(FieldDescription{m.key, type_text<Value>(), false});
  });
  return fields;
}

}  // namespace detail

// The record description of R, made from its `describe_record` value.
template <records::Described R>
TypeDescription describe_record_type() {
  return record_description(records::description_of<R>().name,
                            detail::fields_of(records::description_of<R>().members));
}

// The tagged enumeration described by V's `describe_union` value: a variant an alternative, which
// refers to the record whose members it writes, if any.
template <records::DescribedUnion V>
TypeDescription describe_union_type() {
  std::vector<VariantDescription> variants;
  records::for_each_alternative<V>([&](const auto& alternative) {
    variants.push_back(VariantDescription{alternative.tag,
                                          detail::fields_of(records::members_of(alternative)),
                                          records::record_of(alternative)});
  });
  const auto& description = records::union_description_of<V>();
  return tagged_description(description.name, description.tag_key, std::move(variants));
}

// The string enumeration described by E's `describe_enum` value.
template <records::DescribedEnum E>
TypeDescription describe_enum_type() {
  const records::EnumDescription<E> description = records::enum_description_of<E>();
  return names_description(description.name, description.names);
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
  } else if constexpr (records::DescribedUnion<T>) {
    if (!first(records::union_description_of<T>().name)) return;
    types_.push_back(describe_union_type<T>());
    records::for_each_alternative<T>([&](const auto& alternative) {
      if constexpr (requires { typename std::remove_cvref_t<decltype(alternative)>::Part; }) {
        add<typename std::remove_cvref_t<decltype(alternative)>::Part>();
      }
      detail::for_each_element(records::members_of(alternative), [&](const auto& m) {
        add<typename std::remove_cvref_t<decltype(m)>::Value>();
      });
    });
  } else if constexpr (records::DescribedEnum<T>) {
    if (!first(records::enum_description_of<T>().name)) return;
    types_.push_back(describe_enum_type<T>());
  }
}

}  // namespace corvane::bindings
