// A record's description: one value beside its struct that names the record and lists its
// members, from which its JSON writer, its strict reader and its description at the command
// boundary are all made, so that adding a member is one member and one line.
//
//   struct LanguageOption { std::string locale; std::string name; };
//   inline auto describe_record(records::Type<LanguageOption>) {
//     return records::record<LanguageOption>("LanguageOption",
//                                            records::member("locale", &LanguageOption::locale),
//                                            records::member("name", &LanguageOption::name));
//   }
//
// `describe_record` is found by argument-dependent lookup, so it is declared in the record's own
// namespace. The name is the record's name at the command boundary; the members come in the
// order of their JSON members. A record that is read gives each member its codec, the reader of
// its JSON form (`json::Read<T>(const json::Value&)`), and, where a stored record written by an
// older version may lack the member, `may_lack(V)`: such a record reads the member as V. A member
// without `may_lack` is required. A record that is only written needs neither.
//
// The writer is `json::write_value` (below), so a described record writes itself wherever a value
// is written; `read_record<R>` reads one. The steps take the JSON object as a template so that only
// their callers need nlohmann's definitions. Plain functions on plain values, safe from any
// thread.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"

namespace corvane::records {

// The tag `describe_record` is overloaded on.
template <class R>
struct Type {};

// A member every stored record has.
struct Required {};
inline constexpr Required required{};

// A member that older stored records may lack, and the value it then reads as.
template <class T>
struct MayLack {
  T value;
};
template <class T>
MayLack<T> may_lack(T value) {
  return {std::move(value)};
}

// The codec of a member of a record that is never read.
struct Unread {};

template <class R, class T, class Codec, class Stored>
struct Member {
  using Record = R;
  using Value = T;
  std::string_view key;
  T R::*pointer;
  Codec read;
  Stored stored;
};

// A member of a record that is only written.
template <class R, class T>
Member<R, T, Unread, Required> member(std::string_view key, T R::*pointer) {
  return {key, pointer, {}, {}};
}
// A member of a record that is read, with its codec; required.
template <class R, class T, class Codec>
Member<R, T, Codec, Required> member(std::string_view key, T R::*pointer, Codec read) {
  return {key, pointer, std::move(read), {}};
}
// A member of a record that is read, which older stored records may lack.
template <class R, class T, class Codec, class V>
Member<R, T, Codec, MayLack<T>> member(std::string_view key, T R::*pointer, Codec read,
                                       MayLack<V> stored) {
  return {key, pointer, std::move(read), MayLack<T>{T(std::move(stored.value))}};
}

template <class R, class... M>
struct RecordDescription {
  std::string_view name;
  std::tuple<M...> members;
};

// The description of R: its name at the boundary and its members in order.
template <class R, class... M>
RecordDescription<R, M...> record(std::string_view name, M... members) {
  static_assert((std::is_same_v<typename M::Record, R> && ...), "a member of another record");
  return {name, std::tuple<M...>(std::move(members)...)};
}

// A record that has a description.
template <class R>
concept Described = requires {
  describe_record(Type<R>{});
};

// R's description, made once.
template <Described R>
const auto& description_of() {
  static const auto description = describe_record(Type<R>{});
  return description;
}

// Calls `f` with each member of R's description in order.
template <Described R, class F>
void for_each_member(F&& f) {
  std::apply([&](const auto&... m) { (f(m), ...); }, description_of<R>().members);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The codec of a member that may be null: null reads as none, any other value by `read`.
template <auto read>
struct Nullable {
  template <class Value>
  auto operator()(const Value& v) const -> json::Read<
      std::optional<typename std::invoke_result_t<decltype(read), const Value&>::value_type>> {
    using T = typename std::invoke_result_t<decltype(read), const Value&>::value_type;
    if (v.is_null()) return std::optional<T>();
    auto value = read(v);
    if (!value) return unexpected(value.error());
    return std::optional<T>(std::move(*value));
  }
};
template <auto read>
inline constexpr Nullable<read> nullable{};

// The codec of a member that is a list: an array whose every element reads by `read`; the first
// element that does not read ends the reading with its message.
template <auto read>
struct List {
  template <class Value>
  auto operator()(const Value& v) const -> json::Read<
      std::vector<typename std::invoke_result_t<decltype(read), const Value&>::value_type>> {
    using T = typename std::invoke_result_t<decltype(read), const Value&>::value_type;
    if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto value = read(element);
      if (!value) return unexpected(value.error());
      out.push_back(std::move(*value));
    }
    return out;
  }
};
template <auto read>
inline constexpr List<read> list{};

// The codec of an enumeration by its names (`names()` in enumerator order): a string that is one
// of them exactly; any other string is an unknown variant, any other value of the wrong type.
template <class E, auto names>
struct Named {
  template <class Value>
  json::Read<E> operator()(const Value& v) const {
    auto text = json::read_string(v);
    if (!text) return unexpected(text.error());
    const std::span<const std::string_view> all = names();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == *text) return static_cast<E>(i);
    }
    return unexpected(json::unknown_variant(*text, all));
  }
};
template <class E, auto names>
inline constexpr Named<E, names> named{};

namespace detail {

template <class Object, class T, class Codec, class Stored>
bool read_member(const Object& object, std::string_view key, Codec&& read, const Stored& stored,
                 T& target, std::string& error, bool named) {
  auto it = object.find(key);
  if (it == object.end()) {
    if constexpr (std::is_same_v<Stored, Required>) {
      error = json::missing_field(key);
      return false;
    } else {
      target = stored.value;
      return true;
    }
  }
  auto value = read(*it);
  if (!value) {
    error = named ? std::string(key) + ": " + value.error() : value.error();
    return false;
  }
  target = std::move(*value);
  return true;
}

}  // namespace detail

// The strict reader's step for one member: reads member `key` of `object` into `target` with
// `read`. An absent member is an error when it is required and takes the absent value otherwise;
// a member that does not read is an error that names it ("key: message").
template <class Object, class T, class Codec, class Stored>
bool read_member(const Object& object, std::string_view key, Codec&& read, const Stored& stored,
                 T& target, std::string& error) {
  return detail::read_member(object, key, read, stored, target, error, true);
}

// The same step for a member of a command's record argument, whose error is the codec's message
// alone, as the boundary's decoder reports it ("invalid type: integer `5`, expected a string").
template <class Object, class T, class Codec, class Stored>
bool read_argument_member(const Object& object, std::string_view key, Codec&& read,
                          const Stored& stored, T& target, std::string& error) {
  return detail::read_member(object, key, read, stored, target, error, false);
}

// The patch reader's step for one member: an absent member leaves the change absent, and so does
// null unless null is a value of the member (an optional member: null then clears it); any other
// value must read, and the error is the codec's message alone.
template <class Object, class T, class Codec>
bool read_change(const Object& object, std::string_view key, Codec&& read, std::optional<T>& change,
                 std::string& error) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (it->is_null() && !IsOptional<T>::value) return true;
  auto value = read(*it);
  if (!value) {
    error = value.error();
    return false;
  }
  change = std::move(*value);
  return true;
}

// How a reader reports a member that does not read: by the codec's message alone, as the
// boundary's decoder does, or after the member's key ("key: message").
enum class MemberErrors { alone, named };

// Reads an R from a JSON object by its description: a value that is not an object is refused as
// "struct <name>", unknown members are skipped, and the first member that is missing or does not
// read ends the reading with its message.
template <Described R, MemberErrors errors = MemberErrors::alone, class Value>
json::Read<R> read_record(const Value& value) {
  if (!value.is_object()) {
    return unexpected(json::invalid_type(value, "struct " + std::string(description_of<R>().name)));
  }
  R record;
  std::string error;
  bool ok = true;
  for_each_member<R>([&](const auto& m) {
    static_assert(!std::is_same_v<std::remove_cvref_t<decltype(m.read)>, Unread>,
                  "a record that is read gives each member its codec");
    ok = ok && detail::read_member(value, m.key, m.read, m.stored, record.*m.pointer, error,
                                   errors == MemberErrors::named);
  });
  if (!ok) return unexpected(std::move(error));
  return record;
}

// The codec of a member that is itself a described record.
template <Described R>
struct Reader {
  template <class Value>
  json::Read<R> operator()(const Value& v) const {
    return read_record<R>(v);
  }
};
template <Described R>
inline constexpr Reader<R> reader{};

}  // namespace corvane::records

namespace corvane::json {

// A described record writes itself as an object of its members in order.
template <records::Described R>
void write_value(Writer& w, const R& record) {
  w.begin_object();
  records::for_each_member<R>([&](const auto& m) { w.field(m.key, record.*m.pointer); });
  w.end_object();
}

}  // namespace corvane::json
