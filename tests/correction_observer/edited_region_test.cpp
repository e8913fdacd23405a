// Cutting the edited region out of a field's text by the context around the insertion.
#include "correction_observer/edited_region.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::native {
namespace {

using platform::Text16;

// Runs tables of small texts through a two-step lookup. capture_region keeps the text on either
// side of a selection in the field before an insertion, and find_edited_region later uses that
// prefix and suffix, plus the inserted text, to locate what the insertion has become in the
// field's new value. caret_in_word_of then says whether a caret stands at a word of such a region.
// Positions and lengths count UTF-16 units, and a range is a start and a length. A region that
// cannot be located, or has grown too long, gives no result.
TEST(EditedRegion, ExtractionTable) {
  const Text16 long_text(100, u'x');
  struct Case {
    const char* name;
    Text16 before;
    platform::TextRange selection;
    Text16 inserted;
    Text16 now;
    std::optional<Text16> edited;
  };
  // Two inserted units allow a region of 66 units and refuse 67. A selection that covers the whole
  // field leaves no context, so the whole new value is the region. With a prefix but no suffix, "
  // hello world" is 12 units, which cuts " hello quorvane" after "quorv", so the region runs on to
  // the end of that word.
  const Case cases[] = {
      {"empty field: the whole value",
       u"",
       {0, 0},
       u"send it to acme",
       u"send it to ACME",
       u"send it to ACME"},
      {"empty field: too long a value", u"", {0, 0}, u"hi", Text16(67, u'a'), std::nullopt},
      {"empty field: exactly the bound", u"", {0, 0}, u"hi", Text16(66, u'a'), Text16(66, u'a')},
      {"whole selection replaced", u"old", {0, 3}, u"new text", u"New text", u"New text"},
      {"between prefix and suffix",
       u"Dear Bob, . Regards",
       {10, 0},
       u"send it to acme today",
       u"Dear Bob, send it to ACME today. Regards",
       u"send it to ACME today"},
      {"edit shortens the region",
       u"Dear Bob, . Regards",
       {10, 0},
       u"send it to acme today",
       u"Dear Bob, send it today. Regards",
       u"send it today"},
      {"at the end of a non-empty field",
       u"Notes: ",
       {7, 0},
       u"send it to acme today",
       u"Notes: send it to ACME today",
       u"send it to ACME today"},
      // Without a suffix the region is as long as the inserted text, and on to the end of the
      // word that length cuts.
      {"at the end, lengthened",
       u"Notes: ",
       {7, 0},
       u"to acme",
       u"Notes: to ACME Corp",
       u"to ACME"},
      {"at the end, last word lengthened",
       u"Notes: ",
       {7, 0},
       u"to acme",
       u"Notes: to acmeware Corp",
       u"to acmeware"},
      {"after a separating space, last word lengthened",
       u"Please call",
       {11, 0},
       u" hello world",
       u"Please call hello quorvane",
       u" hello quorvane"},
      {"at the end, last word lengthened past the bound",
       u"A: ",
       {3, 0},
       u"x",
       u"A: " + Text16(66, u'y'),
       std::nullopt},
      {"at the start, before a suffix",
       u" rest of it",
       {0, 0},
       u"acme",
       u"ACME rest of it",
       u"ACME"},
      {"only the last 32 units are the prefix",
       u"0123456789012345678901234567890123456789: ",
       {42, 0},
       u"acme",
       u"0123456789 cut 012345678901234567890123456789: ACME",
       u"ACME"},
      {"prefix deleted",
       u"Dear Bob, . Regards",
       {10, 0},
       u"acme",
       u"Hi ACME. Regards",
       std::nullopt},
      {"suffix deleted",
       u"Dear Bob, . Regards",
       {10, 0},
       u"acme",
       u"Dear Bob, ACME and more",
       std::nullopt},
      {"region grew past the bound",
       u"A: . B",
       {3, 0},
       u"x",
       u"A: " + Text16(70, u'y') + u". B",
       std::nullopt},
      {"selection far beyond the new end",
       long_text,
       {100, 0},
       u"acme",
       Text16(50, u'x'),
       std::nullopt},
      {"units, not characters", u"\U0001F600 ", {3, 0}, u"acme", u"\U0001F600 ACME", u"ACME"},
  };
  // Each row makes the full round trip, and the trace names the row when a check fails, since the
  // messages alone would not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto region = capture_region(c.before, c.selection);
    ASSERT_TRUE(region.has_value());
    auto found = find_edited_region(*region, c.now, c.inserted);
    // Wrapping the text in an optional keeps "no region found" distinct from a region whose text
    // is empty.
    EXPECT_EQ(found ? std::optional<Text16>(found->text) : std::nullopt, c.edited);
  }
}

TEST(EditedRegion, CaretInAWordOfTheRegion) {
  // The region "to ACMEware" of "Notes: to ACMEware, ok" starts at 7.
  const Text16 value = u"Notes: to ACMEware, ok";
  const EditedRegion edited{7, u"to ACMEware"};
  struct Case {
    const char* name;
    platform::TextRange caret;
    bool in_word;
  };
  // The answers follow the unit just before the caret: at 18 it is the last "e" of the region, at
  // 10 it is a space, at 19 the comma, and at 7 it lies outside the region. {14, 4} selects four
  // units, so it is refused although it begins inside a word.
  const Case cases[] = {
      {"at the end of the region's last word", {18, 0}, true},
      {"inside a word", {14, 0}, true},
      {"after the space between its words", {10, 0}, false},
      {"after the punctuation that ends it", {19, 0}, false},
      {"at the region's start", {7, 0}, false},
      {"past the region", {22, 0}, false},
      {"a selection, not a caret", {14, 4}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caret_in_word_of(value, edited, c.caret), c.in_word) << c.name;
  }
  // Letters and digits beyond ASCII, counted in units.
  EXPECT_TRUE(caret_in_word_of(u"x caf\u00e9", {2, u"caf\u00e9"}, {6, 0}));
  // The emoji takes two units, so "mp3" starts at 3 and the caret at 6 follows its digit.
  EXPECT_TRUE(caret_in_word_of(u"\U0001F600 mp3", {3, u"mp3"}, {6, 0}));
  EXPECT_FALSE(caret_in_word_of(u"x \U0001F600", {2, u"\U0001F600"}, {4, 0}));
}

TEST(EditedRegion, SelectionOutsideTheValueIsRefused) {
  // "abc" has three units: 4 starts past the end, and {2, 2} would end at 4.
  EXPECT_FALSE(capture_region(u"abc", {4, 0}).has_value());
  EXPECT_FALSE(capture_region(u"abc", {2, 2}).has_value());
  EXPECT_FALSE(capture_region(u"abc", {-1, 0}).has_value());
  // A caret exactly at the end is still inside the value, so everything before it becomes the
  // prefix and the suffix is empty.
  auto region = capture_region(u"abc", {3, 0});
  ASSERT_TRUE(region.has_value());
  EXPECT_EQ(region->prefix, u"abc");
  EXPECT_EQ(region->suffix, u"");
}

}  // namespace
}  // namespace corvane::native
