// A record's or tagged union's description: one value beside its type that names it and lists its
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
// A tagged union is written as one object: its tag's key with the alternative's tag first, then
// the alternative's members. Its `describe_union` value names it, gives the tag's key and one
// alternative a variant, in order: the tag, the C++ type that holds the members and the members
// as `member`s. A std::variant is described by `tagged_union` (one alternative a variant
// alternative, in the variant's order; argument-dependent lookup looks in the alternatives'
// namespace); a record that carries its alternative in an enumeration member by `tagged_record`
// (one alternative an enumerator, in order), whose alternative may also write the members of a
// described record it holds (`alternative_of`):
//
//   using SnippetBlock = std::variant<Paragraph, BulletList>;
//   inline auto describe_union(records::Type<SnippetBlock>) {
//     using P = Paragraph;
//     using B = BulletList;
//     return records::tagged_union<SnippetBlock>(
//         "SnippetBlock", "kind",
//         records::alternative<P>("paragraph", records::member("spans", &P::spans)),
//         records::alternative<B>("bullet_list", records::member("items", &B::items)));
//   }
//
// `tags_of<V>` (and `tag_names`, an EnumNames of them) are its tags in order for the code that
// names the alternatives. A std::variant union that is read gives each member its codec, as a
// record does; `read_union<V>` reads one. An enumeration's description is
// base/enum_description.hpp's.
//
// The writer is `json::write_value` (below), so a described record or union writes itself
// wherever a value is written; `read_record<R>` reads a record. The steps take the JSON object as
// a template so that only their callers need nlohmann's definitions. Plain functions on plain
// values, safe from any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/enum_description.hpp"
#include "base/enum_names.hpp"
#include "base/json_decode.hpp"
#include "base/json_writer.hpp"

namespace corvane::records {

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

// Reads each of `members` into `object` from the JSON object `value`, in order, until one is
// missing or does not read (its message then in `error`).
template <class Value, class Members, class Object>
bool read_members(const Value& value, const Members& members, Object& object, std::string& error,
                  bool named) {
  bool ok = true;
  std::apply(
      [&](const auto&... m) {
        static_assert((!std::is_same_v<std::remove_cvref_t<decltype(m.read)>, Unread> && ...),
                      "a described type that is read gives each member its codec");
        ((ok = ok && read_member(value, m.key, m.read, m.stored, object.*m.pointer, error, named)),
         ...);
      },
      members);
  return ok;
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
  if (!detail::read_members(value, description_of<R>().members, record, error,
                            errors == MemberErrors::named)) {
    return unexpected(std::move(error));
  }
  return record;
}

// One alternative of a tagged union: its tag's value and the members written after the tag,
// members of `Holder` (the std::variant's alternative, or the tagged record itself).
template <class A, class... M>
struct Alternative {
  using Holder = A;
  std::string_view tag;
  std::tuple<M...> members;
};

// The alternative tagged `tag` whose members are those of A listed.
template <class A, class... M>
Alternative<A, M...> alternative(std::string_view tag, M... members) {
  static_assert((std::is_same_v<typename M::Record, A> && ...), "a member of another type");
  return {tag, std::tuple<M...>(std::move(members)...)};
}

// An alternative whose members are those of the described record P that the holder keeps at
// `part`; the union's description then refers to P.
template <class H, Described P>
struct PartAlternative {
  using Holder = H;
  using Part = P;
  std::string_view tag;
  P H::*part;
};

// The alternative tagged `tag` that writes the members of the record at `part`.
template <class H, Described P>
PartAlternative<H, P> alternative_of(std::string_view tag, P H::*part) {
  return {tag, part};
}

// A union whose value is a std::variant: its alternative is the variant's index.
struct ByIndex {};
// A union whose value is one record tagged by its member `tag`, an enumeration whose enumerators
// run 0, 1, ... in the order of the alternatives.
template <class R, class E>
struct ByMember {
  E R::*tag;
};

template <class V, class Select, class... A>
struct UnionDescription {
  std::string_view name;
  // The key of the member, written first, whose value is the alternative's tag.
  std::string_view tag_key;
  Select select;
  std::tuple<A...> alternatives;
};

// The description of the std::variant V: its name at the boundary, its tag's key and one
// alternative a variant alternative, in the variant's order.
template <class V, class... A>
UnionDescription<V, ByIndex, A...> tagged_union(std::string_view name, std::string_view tag_key,
                                                A... alternatives) {
  static_assert(std::is_same_v<V, std::variant<typename A::Holder...>>,
                "one alternative a variant alternative, in the variant's order");
  return {name, tag_key, {}, std::tuple<A...>(std::move(alternatives)...)};
}

// The description of the record R tagged by its member `tag`: its name at the boundary, its tag's
// key and one alternative an enumerator, in the enumeration's order.
template <class R, class E, class... A>
UnionDescription<R, ByMember<R, E>, A...> tagged_record(std::string_view name,
                                                        std::string_view tag_key, E R::*tag,
                                                        A... alternatives) {
  static_assert(std::is_enum_v<E>, "a record is tagged by an enumeration");
  static_assert((std::is_same_v<typename A::Holder, R> && ...), "an alternative of another type");
  return {name, tag_key, {tag}, std::tuple<A...>(std::move(alternatives)...)};
}

// A tagged union that has a description.
template <class V>
concept DescribedUnion = requires {
  describe_union(Type<V>{});
};

// V's description, made once.
template <DescribedUnion V>
const auto& union_description_of() {
  static const auto description = describe_union(Type<V>{});
  return description;
}

// How many alternatives V has.
template <DescribedUnion V>
inline constexpr std::size_t alternative_count = std::tuple_size_v<std::remove_cvref_t<
    decltype(std::declval<decltype(union_description_of<V>())>().alternatives)>>;

// V's tags in the order of its alternatives, for the code that names them (an enumeration of the
// alternatives takes its names from here).
template <DescribedUnion V>
const std::array<std::string_view, alternative_count<V>>& tags_of() {
  static const auto tags = std::apply(
      [](const auto&... a) { return std::array<std::string_view, sizeof...(a)>{a.tag...}; },
      union_description_of<V>().alternatives);
  return tags;
}

// V's tags as the names of E, the enumeration of its alternatives (enumerators 0, 1, ... up to
// Last, in the alternatives' order); a count of enumerators other than V's does not compile.
template <DescribedUnion V, class E, E Last>
const EnumNames<E, Last>& tag_names() {
  static const EnumNames<E, Last> names(tags_of<V>());
  return names;
}

// Calls `f` with each alternative of V's description in order.
template <DescribedUnion V, class F>
void for_each_alternative(F&& f) {
  std::apply([&](const auto&... a) { (f(a), ...); }, union_description_of<V>().alternatives);
}

// The members of an alternative, as a tuple of `member`s.
template <class A>
const auto& members_of(const A& alternative) {
  if constexpr (requires { typename A::Part; }) {
    return description_of<typename A::Part>().members;
  } else {
    return alternative.members;
  }
}

// What holds an alternative's members within its holder.
template <class A, class H>
auto& object_of(const A& alternative, H& holder) {
  if constexpr (requires { typename A::Part; }) {
    return holder.*alternative.part;
  } else {
    return holder;
  }
}

// The name of the described record whose members an alternative writes; empty for none.
template <class A>
std::string_view record_of(const A&) {
  if constexpr (requires { typename A::Part; }) {
    return description_of<typename A::Part>().name;
  } else {
    return {};
  }
}

namespace detail {

template <class D>
inline constexpr bool kByIndex =
    std::is_same_v<std::remove_cvref_t<decltype(std::declval<const D&>().select)>, ByIndex>;

// What holds the members of alternative I of `value`: the variant's alternative, or the record.
template <std::size_t I, class D, class V>
const auto& holder_of(const D&, const V& value) {
  if constexpr (kByIndex<D>) {
    return std::get<I>(value);
  } else {
    return value;
  }
}

// Reads alternative I of the std::variant union V from the object `value`.
template <class V, std::size_t I, class Value>
json::Read<V> read_alternative(const Value& value) {
  const auto& alternative = std::get<I>(union_description_of<V>().alternatives);
  typename std::remove_cvref_t<decltype(alternative)>::Holder holder{};
  std::string error;
  if (!read_members(value, members_of(alternative), object_of(alternative, holder), error, false)) {
    return unexpected(std::move(error));
  }
  return V(std::in_place_index<I>, std::move(holder));
}

}  // namespace detail

// Calls `f(alternative, holder)` with the alternative of `value` and what holds its members; a
// tagged record whose tag is not an enumerator of the alternatives calls nothing.
template <DescribedUnion V, class F>
void visit_alternative(const V& value, F&& f) {
  const auto& description = union_description_of<V>();
  using D = std::remove_cvref_t<decltype(description)>;
  std::size_t index = 0;
  if constexpr (detail::kByIndex<D>) {
    index = value.index();
  } else {
    index = static_cast<std::size_t>(value.*description.select.tag);
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I &&
            (f(std::get<I>(description.alternatives), detail::holder_of<I>(description, value)),
             true)) ||
           ...);
  }
  (std::make_index_sequence<alternative_count<V>>());
}

// Reads a std::variant union from a JSON object by its description, its members' errors the
// codec's message alone (as a command argument's): a value that is not an object is refused as
// "internally tagged enum <name>", the tag must be there and a text that is one of the tags, and
// the tag's alternative reads as a record does (unknown members skipped, the first missing or
// unreadable member ends the reading).
template <DescribedUnion V, class Value>
json::Read<V> read_union(const Value& value) {
  const auto& description = union_description_of<V>();
  static_assert(detail::kByIndex<std::remove_cvref_t<decltype(description)>>,
                "a tagged record is only written");
  if (!value.is_object()) {
    return unexpected(
        json::invalid_type(value, "internally tagged enum " + std::string(description.name)));
  }
  auto tag = value.find(description.tag_key);
  if (tag == value.end()) return unexpected(json::missing_field(description.tag_key));
  if (!tag->is_string()) return unexpected(json::invalid_type(*tag, "variant identifier"));
  const auto& text = tag->template get_ref<const std::string&>();
  std::optional<json::Read<V>> read;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((text == std::get<I>(description.alternatives).tag &&
            (read = detail::read_alternative<V, I>(value), true)) ||
           ...);
  }
  (std::make_index_sequence<alternative_count<V>>());
  if (read) return std::move(*read);
  const auto& tags = tags_of<V>();
  return unexpected(json::unknown_variant(text, std::span<const std::string_view>(tags)));
}

// The codec of a member that is itself a described record or union.
template <class T>
struct Reader {
  template <class Value>
  json::Read<T> operator()(const Value& v) const {
    if constexpr (DescribedUnion<T>) {
      return read_union<T>(v);
    } else {
      return read_record<T>(v);
    }
  }
};
template <class T>
inline constexpr Reader<T> reader{};

}  // namespace corvane::records

namespace corvane::json {

// A described record writes itself as an object of its members in order.
template <records::Described R>
void write_value(Writer& w, const R& record) {
  w.begin_object();
  records::for_each_member<R>([&](const auto& m) { w.field(m.key, record.*m.pointer); });
  w.end_object();
}

// A described union writes itself as an object of its tag, then its alternative's members in
// order.
template <records::DescribedUnion V>
void write_value(Writer& w, const V& value) {
  w.begin_object();
  records::visit_alternative(value, [&](const auto& alternative, const auto& holder) {
    w.field(records::union_description_of<V>().tag_key, alternative.tag);
    const auto& object = records::object_of(alternative, holder);
    std::apply([&](const auto&... m) { (w.field(m.key, object.*m.pointer), ...); },
               records::members_of(alternative));
  });
  w.end_object();
}

}  // namespace corvane::json
