#include "unicode/normalization.hpp"

#include <gtest/gtest.h>

namespace corvane::unicode {
namespace {

TEST(Normalization, ComposesToNfc) {
  EXPECT_TRUE(is_nfc("\u00E9lan"));
  EXPECT_FALSE(is_nfc("e\u0301lan"));
  EXPECT_EQ(to_nfc("e\u0301lan"), "\u00E9lan");
  EXPECT_EQ(to_nfc("\u212B"), "\u00C5");        // angstrom sign is canonically Å
  EXPECT_EQ(to_nfc("\uFB01"), "\uFB01");        // a compatibility ligature stays
  EXPECT_EQ(to_nfc("\u1100\u1161"), "\uAC00");  // jamo compose to a syllable
  EXPECT_TRUE(is_nfc(""));
}

}  // namespace
}  // namespace corvane::unicode
