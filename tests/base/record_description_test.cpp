// The generic writer and reader made from a record's description: what a member's codec, its
// may-lack value and a nested record's description do to a text, and the messages of the
// boundary's decoder that a reader gives when a text is not a record.
#include "base/record_description.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_reader.hpp"

namespace corvane::fixture {

enum class Shade { light, dark };
constexpr std::array<std::string_view, 2> kShadeNames{"light", "dark"};
std::span<const std::string_view> shade_names() { return kShadeNames; }
void write_value(json::Writer& w, Shade shade) {
  w.string(kShadeNames[static_cast<std::size_t>(shade)]);
}

struct Leaf {
  std::string text;
  bool marked = false;

  bool operator==(const Leaf&) const = default;
};
inline auto describe_record(records::Type<Leaf>) {
  using R = Leaf;
  return records::record<R>("Leaf", records::member("text", &R::text, json::read_string),
                            records::member("marked", &R::marked, json::read_bool));
}

struct Tree {
  std::string id;
  Shade shade = Shade::light;
  std::optional<std::string> note;
  std::vector<Leaf> leaves;

  bool operator==(const Tree&) const = default;
};
inline auto describe_record(records::Type<Tree>) {
  using R = Tree;
  return records::record<R>(
      "Tree", records::member("id", &R::id, json::read_string),
      records::member("shade", &R::shade, records::named<Shade, &shade_names>),
      records::member("note", &R::note, records::nullable<&json::read_string>,
                      records::may_lack(std::optional<std::string>("none given"))),
      records::member("leaves", &R::leaves, records::list<records::reader<Leaf>>));
}

// Only written: no codecs.
struct Stamp {
  std::uint64_t at = 0;
  std::optional<Leaf> leaf;
};
inline auto describe_record(records::Type<Stamp>) {
  using R = Stamp;
  return records::record<R>("Stamp", records::member("at", &R::at),
                            records::member("leaf", &R::leaf));
}

// A union read and written by its description: an alternative with no members beside one
// with a member that may be lacking and a list of records.
struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Grove {
  std::optional<std::string> name;
  std::vector<Leaf> leaves;

  bool operator==(const Grove&) const = default;
};
using Plot = std::variant<Empty, Grove>;
inline auto describe_union(records::Type<Plot>) {
  return records::tagged_union<Plot>(
      "Plot", "kind", records::alternative<Empty>("empty"),
      records::alternative<Grove>(
          "grove",
          records::member("name", &Grove::name, records::nullable<&json::read_string>,
                          records::may_lack(std::optional<std::string>())),
          records::member("leaves", &Grove::leaves, records::list<records::reader<Leaf>>)));
}

}  // namespace corvane::fixture

namespace corvane {
namespace {

using fixture::Leaf;
using fixture::Shade;
using fixture::Tree;

json::Read<Tree> read_tree(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return unexpected(value.error());
  return records::read_record<Tree>(*value);
}

Tree read_ok(std::string_view text) {
  auto read = read_tree(text);
  EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error());
  return read ? *read : Tree{};
}

TEST(RecordDescription, WritesTheMembersInTheirOrderWithNestedRecordsAndNulls) {
  const Tree tree{"t\"1", Shade::dark, std::nullopt, {{"a", true}, {"b", false}}};
  EXPECT_EQ(json::to_text(tree),
            R"({"id":"t\"1","shade":"dark","note":null,"leaves":[{"text":"a","marked":true},)"
            R"({"text":"b","marked":false}]})");
  EXPECT_EQ(json::to_text(fixture::Stamp{7, Leaf{"x", false}}),
            R"({"at":7,"leaf":{"text":"x","marked":false}})");
  EXPECT_EQ(json::to_text(std::vector<fixture::Stamp>{{}}), R"([{"at":0,"leaf":null}])");
}

TEST(RecordDescription, ReadsWhatItWritesAndFillsWhatAStoredTextMayLack) {
  const Tree tree{"t", Shade::dark, "kept", {{"a", true}}};
  EXPECT_EQ(read_ok(json::to_text(tree)), tree);
  // Null is a value of the optional member; absence is what older texts have.
  EXPECT_EQ(read_ok(R"({"id":"t","shade":"light","note":null,"leaves":[]})"),
            (Tree{"t", Shade::light, std::nullopt, {}}));
  EXPECT_EQ(read_ok(R"({"leaves":[],"shade":"light","id":"t","extra":1})"),
            (Tree{"t", Shade::light, "none given", {}}));
}

TEST(RecordDescription, RefusesWithTheDecodersMessageOfTheFirstBadMember) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([])", "invalid type: sequence, expected struct Tree"},
      {R"({"shade":"light","leaves":[]})", "missing field `id`"},
      {R"({"id":5,"shade":"light","leaves":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"t","shade":"Dark","leaves":[]})",
       "unknown variant `Dark`, expected `light` or `dark`"},
      {R"({"id":"t","shade":"dark","leaves":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"t","shade":"dark","leaves":[{"text":"a","marked":true},{"text":"b"}]})",
       "missing field `marked`"},
      {R"({"id":"t","shade":"dark","leaves":[1]})",
       "invalid type: integer `1`, expected struct Leaf"},
      // The members are read in their order: the first bad one is reported.
      {R"({"id":1,"shade":"no","leaves":[]})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    auto read = read_tree(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

// A union writes its tag first; it reads back whatever the order of the members, and a text
// that is not one of its alternatives is refused with the decoder's message.
TEST(RecordDescription, ReadsAndWritesAUnionByItsTagAndRefusesAnyOther) {
  using fixture::Grove;
  using fixture::Plot;
  const Plot grove = Grove{"oak", {{"a", true}}};
  EXPECT_EQ(json::to_text(grove),
            R"({"kind":"grove","name":"oak","leaves":[{"text":"a","marked":true}]})");
  EXPECT_EQ(json::to_text(Plot(fixture::Empty{})), R"({"kind":"empty"})");
  auto read = [](std::string_view text) -> json::Read<Plot> {
    auto value = json::parse_strict(text);
    if (!value) return unexpected(value.error());
    return records::read_union<Plot>(*value);
  };
  auto read_ok = [&](std::string_view text) {
    auto plot = read(text);
    EXPECT_TRUE(plot) << text << ": " << (plot ? "" : plot.error());
    return plot ? *plot : Plot();
  };
  EXPECT_EQ(read_ok(json::to_text(grove)), grove);
  EXPECT_EQ(read_ok(R"({"leaves":[],"kind":"grove"})"), Plot(Grove{std::nullopt, {}}));
  EXPECT_EQ(read_ok(R"({"kind":"empty","leaves":5})"), Plot(fixture::Empty{}));

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([])", "invalid type: sequence, expected internally tagged enum Plot"},
      {R"({"leaves":[]})", "missing field `kind`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"Grove","leaves":[]})", "unknown variant `Grove`, expected `empty` or `grove`"},
      {R"({"kind":"grove"})", "missing field `leaves`"},
      {R"({"kind":"grove","name":2,"leaves":[]})", "invalid type: integer `2`, expected a string"},
      {R"({"kind":"grove","leaves":[{"text":"a"}]})", "missing field `marked`"},
  };
  for (const Case& c : cases) {
    auto refused = read(c.text);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace corvane
