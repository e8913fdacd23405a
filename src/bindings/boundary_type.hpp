// The type texts under which values cross the boundary between the pages and the core, derived
// from the C++ types of the command rows (their arguments, results and error vocabularies), so
// that a command's description can never differ from what it binds.
//
// Type texts: "text", "optional text", "boolean", "unsigned 8-bit", "unsigned 32-bit",
// "unsigned 64-bit", "signed 64-bit", "32-bit float", a record type's name, "list of " a text, a
// text followed by " or null", and "null" (no result value).
//
// A record, a tagged union and an enumeration (an error vocabulary among them) name themselves in
// their descriptions beside their types (base/record_description.hpp,
// base/enum_description.hpp). Any other type names itself by a specialization of kBoundaryName:
// this header's are the primitives, the command table's (lib/boundary_types.hpp) the few types
// whose shape is not described beside them. A type without a name does not compile into a row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"
#include "base/record_description.hpp"
#include "error.hpp"

namespace corvane::bindings {

template <class T>
inline constexpr std::string_view kBoundaryName{};

template <>
inline constexpr std::string_view kBoundaryName<std::string> = "text";
template <>
inline constexpr std::string_view kBoundaryName<std::string_view> = "text";
template <>
inline constexpr std::string_view kBoundaryName<std::optional<std::string>> = "optional text";
template <>
inline constexpr std::string_view kBoundaryName<bool> = "boolean";
template <>
inline constexpr std::string_view kBoundaryName<std::uint8_t> = "unsigned 8-bit";
template <>
inline constexpr std::string_view kBoundaryName<std::uint32_t> = "unsigned 32-bit";
template <>
inline constexpr std::string_view kBoundaryName<std::uint64_t> = "unsigned 64-bit";
template <>
inline constexpr std::string_view kBoundaryName<std::int64_t> = "signed 64-bit";
template <>
inline constexpr std::string_view kBoundaryName<float> = "32-bit float";

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<expected<T, E>> : std::true_type {};

}  // namespace detail

// The type text of T.
template <class T>
std::string type_text() {
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (records::Described<T>) {
    return std::string(records::description_of<T>().name);
  } else if constexpr (records::DescribedUnion<T>) {
    return std::string(records::union_description_of<T>().name);
  } else if constexpr (records::DescribedEnum<T>) {
    return std::string(records::enum_description_of<T>().name);
  } else if constexpr (!kBoundaryName<T>.empty()) {
    return std::string(kBoundaryName<T>);
  } else if constexpr (detail::IsVector<T>::value) {
    return "list of " + type_text<typename T::value_type>();
  } else if constexpr (detail::IsOptional<T>::value) {
    return type_text<typename T::value_type>() + " or null";
  } else {
    static_assert(!std::is_same_v<T, T>,
                  "a type that crosses the boundary is described (a record, union or "
                  "enumeration) or names itself with kBoundaryName");
    return {};
  }
}

// The error vocabulary's name of a body's result R; empty for a plain result (no vocabulary).
template <class R>
std::string_view error_vocabulary() {
  if constexpr (detail::IsExpected<R>::value) {
    using E = typename R::error_type;
    if constexpr (records::DescribedEnum<E>) {
      return records::enum_description_of<E>().name;
    } else {
      static_assert(!kBoundaryName<E>.empty(),
                    "an error vocabulary is a described enumeration or names itself with "
                    "kBoundaryName");
      return kBoundaryName<E>;
    }
  } else {
    return {};
  }
}

// The value type of a body's result R: the value of an expected, otherwise R itself.
template <class R>
struct ResultValue {
  using type = R;
};
template <class T, class E>
struct ResultValue<expected<T, E>> {
  using type = T;
};

// The type text of a body's result R.
template <class R>
std::string result_text() {
  return type_text<typename ResultValue<R>::type>();
}

}  // namespace corvane::bindings
