// Counting code points in UTF-16 texts, which the accessibility calls that count code points are
// addressed with, and the element's code-point reads that answer from its whole value.
#include "platform/utf16.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane::platform {
namespace {

TEST(Utf16, CodePointsAndUnitsCountSurrogatePairsOnce) {
  // "a", U+1F389 (a pair), "b", U+00E9, U+1F600 (a pair): 7 units, 5 code points.
  const std::u16string text = u"a\U0001F389b\u00E9\U0001F600";
  struct Case {
    std::int64_t units;
    std::int64_t code_points;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{4, 3}, Case{5, 4}, Case{7, 5}}) {
    EXPECT_EQ(code_points_in(text, c.units), c.code_points) << c.units;
    EXPECT_EQ(units_of_code_points(text, c.code_points), c.units) << c.code_points;
  }
  // A count that cuts a pair counts it; a code point beyond the text is its end.
  EXPECT_EQ(code_points_in(text, 2), 2);
  EXPECT_EQ(code_points_in(text, 99), 5);
  EXPECT_EQ(units_of_code_points(text, 99), 7);
  // An unpaired surrogate is one code point.
  EXPECT_EQ(code_points_in(u"\xD83Dx", 2), 2);
}

// An element that has only its whole value, as the simulated desktop's fields without ranges.
class ValueOnly final : public AccessibleElement {
 public:
  ValueOnly(std::u16string text, TextRange selection) : text_(std::move(text)), sel_(selection) {}
  bool same_element(const AccessibleElement&) const override { return false; }
  void set_messaging_timeout(std::chrono::milliseconds) override {}
  AccessResult<ElementRole> role() override { return ElementRole::other; }
  AccessResult<Text16> value() override { return text_; }
  AccessResult<std::int64_t> character_count() override {
    return unexpected(AccessStatus::unsupported);
  }
  AccessResult<Text16> string_for_range(TextRange) override {
    return unexpected(AccessStatus::unsupported);
  }
  AccessResult<TextRange> selected_text_range() override { return sel_; }
  AccessResult<Text16> selected_text() override { return unexpected(AccessStatus::unsupported); }
  AccessResult<Text16> placeholder() override { return unexpected(AccessStatus::no_value); }
  AccessResult<bool> selected_text_settable() override { return false; }
  AccessStatus set_selected_text(const Text16&) override { return AccessStatus::unsupported; }
  AccessResult<std::shared_ptr<AccessibleElement>> parent() override {
    return unexpected(AccessStatus::no_value);
  }

 private:
  std::u16string text_;
  TextRange sel_;
};

TEST(Utf16, CodePointReadsAnswerFromTheWholeValue) {
  ValueOnly field(u"x\U0001F389yz", {3, 1});  // the selection is "y"
  auto count = field.code_point_count();
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 4);
  struct Case {
    CodePointRange range;
    std::optional<std::u16string> text;  // nothing: refused as outside the text
  };
  for (const Case& c : {Case{{1, 2}, u"\U0001F389y"}, Case{{4, 0}, u""}, Case{{3, 2}, {}},
                        Case{{5, 0}, {}}, Case{{-1, 1}, {}}, Case{{0, -1}, {}}}) {
    auto read = field.string_for_code_points(c.range);
    SCOPED_TRACE(std::to_string(c.range.location) + "+" + std::to_string(c.range.length));
    if (c.text) {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, *c.text);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), AccessStatus::failure);
    }
  }
  auto selection = field.selected_code_points();
  ASSERT_TRUE(selection.has_value());
  EXPECT_EQ(*selection, (CodePointRange{2, 1}));
  ValueOnly beyond(u"ab", {1, 5});
  EXPECT_FALSE(beyond.selected_code_points().has_value());
}

}  // namespace
}  // namespace corvane::platform
