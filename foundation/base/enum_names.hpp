// The wire names of an enumeration whose enumerators run 0, 1, 2, ... up to a last one: one table
// per enumeration, its size checked at compile time against that last enumerator, with the two
// lookups every such table needs.
//
//   enum class Appearance { system, light, dark };
//   constexpr auto kAppearanceNames = EnumNames<Appearance, Appearance::dark>{"system", "light",
//   "dark"}; kAppearanceNames.name(Appearance::light)  -> "light" kAppearanceNames.parse("dark") ->
//   Appearance::dark; an unknown text -> nullopt
//
// A table with a name too many or too few does not compile, nor does one made from an array of
// names of another size. Names are compared byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace corvane {

// The formatter Debian 12 has (clang-format 14) cannot lay out requires clauses.
// clang-format off
template <class E, E Last>
  requires std::is_enum_v<E>
class EnumNames {
 public:
  static constexpr std::size_t kSize = static_cast<std::size_t>(Last) + 1;

  template <class... Names>
    requires(sizeof...(Names) == kSize && (std::is_convertible_v<Names, std::string_view> && ...))
  constexpr EnumNames(Names... names) : names_{std::string_view(names)...} {}
  // clang-format on
  // The names kept elsewhere (a tagged union's tags, in the order of its alternatives).
  constexpr explicit EnumNames(const std::array<std::string_view, kSize>& names) : names_(names) {}

  // The name of `value`, which must be one of the enumerators.
  constexpr std::string_view name(E value) const { return names_[static_cast<std::size_t>(value)]; }

  constexpr std::optional<E> parse(std::string_view text) const {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (names_[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
  }

  constexpr const std::array<std::string_view, kSize>& names() const { return names_; }

 private:
  std::array<std::string_view, kSize> names_;
};

}  // namespace corvane
