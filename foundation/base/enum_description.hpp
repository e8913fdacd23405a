// An enumeration's description at the command boundary: one value beside the enum that gives its
// boundary name and its wire names, taken from where the enumeration's own lookups keep them
// (its `..._names()`, in enumerator order), so that no name is listed twice.
//
//   enum class Appearance { system, light, dark };
//   std::span<const std::string_view> appearance_names();
//   inline auto describe_enum(records::Type<Appearance>) {
//     return records::enumeration<Appearance>("Appearance", appearance_names());
//   }
//
// `describe_enum` is found by argument-dependent lookup, so it is declared in the enumeration's
// own namespace. Kept apart from base/record_description.hpp so that a vocabulary used
// everywhere (ErrorCode) can describe itself without the JSON steps. Plain values, safe from any
// thread.
#pragma once

#include <concepts>
#include <span>
#include <string_view>

namespace corvane::records {

// The tag the description functions (`describe_record`, `describe_union`, `describe_enum`) are
// overloaded on.
template <class T>
struct Type {};

template <class E>
struct EnumDescription {
  std::string_view name;
  // The wire names in enumerator order.
  std::span<const std::string_view> names;
};

// The description of E: its name at the boundary and its names in enumerator order.
template <class E>
EnumDescription<E> enumeration(std::string_view name, std::span<const std::string_view> names) {
  return {name, names};
}

// An enumeration that has a description.
template <class E>
concept DescribedEnum = requires {
  { describe_enum(Type<E>{}) } -> std::same_as<EnumDescription<E>>;
};

// E's description (cheap: a name and a view of names kept elsewhere).
template <DescribedEnum E>
EnumDescription<E> enum_description_of() {
  return describe_enum(Type<E>{});
}

}  // namespace corvane::records
