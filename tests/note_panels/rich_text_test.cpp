// The reader of notes stored as rich text: formatting runs, lines, escapes, code pages, Unicode
// with skip counts and surrogate pairs, skipped destinations, nesting limits, and the native
// decoder from base64 to the note document.
#include "note_panels/rich_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/base64.hpp"
#include "zarqo/note_panels.h"

namespace corvane::native {

// GoogleTest finds this printer through the span type's own namespace, so it stands outside the
// unnamed namespace below. A failed comparison then shows text and formatting instead of raw
// bytes.
void PrintTo(const RichTextSpan& s, std::ostream* out) {
  *out << '"' << s.text << '"' << (s.bold ? " b" : "") << (s.italic ? " i" : "")
       << (s.underline ? " u" : "");
}

namespace {

using Lines = std::vector<std::vector<RichTextSpan>>;

// These helpers rely on the field order of the span: text, bold, italic, underline. Reordering the
// fields would silently change what the expectations mean.
RichTextSpan plain(std::string text) { return {std::move(text)}; }
RichTextSpan bold(std::string text) { return {std::move(text), true}; }
RichTextSpan italic(std::string text) { return {std::move(text), false, true}; }
RichTextSpan underlined(std::string text) { return {std::move(text), false, false, true}; }

// The outer list holds lines and the inner one spans. Neighbouring text with equal formatting is
// expected as one span, even across a group boundary, and a closing \par opens a last line that is
// empty.
TEST(RichTextReader, HandWrittenFixtures) {
  struct Case {
    const char* name;
    std::string rtf;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"bold word, then an empty last line",
       R"({\rtf1\ansi a \b bold\b0  c\par})",
       {{plain("a "), bold("bold"), plain(" c")}, {}}},
      {"italic and underline ends",
       R"({\rtf1 \i it\i0 \ul u1\ul0 \ulnone x\uldb dbl\ulnone  \b\i\ul all\plain  end})",
       {{italic("it"), underlined("u1"), plain("x"), underlined("dbl"), plain(" "),
         RichTextSpan{"all", true, true, true}, plain(" end")}}},
      {"empty line between two",
       R"({\rtf1 one\par\par three})",
       {{plain("one")}, {}, {plain("three")}}},
      {"line breaks", "{\\rtf1 a\\line b\\\nc}", {{plain("a")}, {plain("b")}, {plain("c")}}},
      {"nested groups keep and restore formatting",
       R"({\rtf1 a{\b b{\i c}d}e})",
       {{plain("a"), bold("b"), RichTextSpan{"c", true, true}, bold("d"), plain("e")}}},
      {"unicode with the default skip count", R"({\rtf1 x\u233?y})", {{plain("x\u00e9y")}}},
      {"unicode with uc2 and uc0",
       R"({\rtf1\uc2 x\u233 ab y{\uc0\u8226 z}\u233?})",
       {{plain("x\u00e9 y\u2022z\u00e9")}}},
      {"a skipped stand-in may be an escape or a control word",
       R"({\rtf1\uc2 \u8364\'80\tab !})",
       {{plain("\u20ac!")}}},
      {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?!})", {{plain("\U0001F600!")}}},
      {"lone surrogates", R"({\rtf1 \u-10179?x\u-8704?})", {{plain("\uFFFDx\uFFFD")}}},
      // A high surrogate still waiting for its pair when a group closes is text of that group.
      {"a high surrogate as the document closes", R"({\rtf1 \u-10179?})", {{plain("\uFFFD")}}},
      {"a high surrogate as an inner group closes",
       R"({\rtf1 a{\b \u-10179?}b})",
       {{plain("a"), bold("\uFFFD"), plain("b")}}},
      {"a group boundary parts a surrogate pair",
       R"({\rtf1 {\u-10179?}\u-8704?})",
       {{plain("\uFFFD\uFFFD")}}},
      {"hex escape in the default code page",
       R"({\rtf1\ansi caf\'e9 \'93q\'94})",
       {{plain("caf\u00e9 \u201cq\u201d")}}},
      {"hex escape in another code page",
       R"({\rtf1\ansi\ansicpg1251 \'e9\'c0})",
       {{plain("\u0439\u0410")}}},
      {"hex escape in the Mac code page", R"({\rtf1\mac \'8e})", {{plain("\u00e9")}}},
      {"multi-byte code page", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", {{plain("\u3042")}}},
      {"a byte the code page lacks", R"({\rtf1\ansi\ansicpg1252 a\'81b})", {{plain("a\uFFFDb")}}},
      // The system's UTF-8 decoder lets a sequence beyond U+10FFFF through; the page gets none.
      {"the UTF-8 code page, past the last code point",
       R"({\rtf1\ansi\ansicpg65001 a\'f4\'90\'80\'80b\'c3\'a9})",
       {{plain("a\uFFFD\uFFFD\uFFFD\uFFFDb\u00e9")}}},
      {"escaped characters and tabs",
       R"({\rtf1 \\ \{x\} a\~b\tab c\emdash})",
       {{plain("\\ {x} a\u00a0b\tc\u2014")}}},
      {"ignorable destinations and tables are skipped",
       R"({\rtf1{\fonttbl{\f0 Helv;}}{\colortbl;\red0;}{\*\generator W 1;}vis{\*\unknown {\b hid}den}ible})",
       {{plain("visible")}}},
      {"binary data is skipped", R"({\rtf1 a\bin3 x{}b})", {{plain("ab")}}},
      {"text after the document is ignored", R"({\rtf1 a}b)", {{plain("a")}}},
      {"a document that ends early keeps its text", R"({\rtf1 abc)", {{plain("abc")}}},
      {"an empty document", R"({\rtf1})", {{}}},
  };
  for (const Case& c : cases) {
    auto lines = read_rich_text(c.rtf);
    // Stops before the dereference below, since a refused text gives no lines. The case name
    // identifies the row that failed.
    ASSERT_TRUE(lines) << c.name;
    EXPECT_EQ(*lines, c.expected) << c.name;
  }
}

TEST(RichTextReader, AnEditorsDocument) {
  // Opened as binary so that the reader gets the stored bytes without any newline conversion.
  std::ifstream file(std::string(CORVANE_FIXTURES_DIR) + "/note_panels/editor_note.rtf",
                     std::ios::binary);
  ASSERT_TRUE(file) << "fixture missing";
  std::stringstream text;
  text << file.rdbuf();
  auto lines = read_rich_text(text.str());
  ASSERT_TRUE(lines);
  // The bullet is expected as ordinary text followed by a tab, not as a list. The empty third line
  // and the empty last line both have to survive.
  const Lines expected = {
      {plain("Call the caf\u00e9 about "), bold("Friday"), plain(",")},
      {italic("maybe"), plain(" "), underlined("not"), plain(" Saturday")},
      {},
      {plain("\u2022\tMilk\u2014 done")},
      {},
  };
  EXPECT_EQ(*lines, expected);
}

TEST(RichTextReader, RefusesWhatIsNotRichTextAndNestingBeyondTheLimit) {
  // The text has to begin with the rich text opening itself: nothing at all, an opening cut short
  // and a single leading blank are each refused.
  for (const std::string& text :
       {std::string(), std::string("hello"), std::string("{\\rt"), std::string(" {\\rtf1 x}")}) {
    EXPECT_FALSE(read_rich_text(text)) << text;
  }
  const std::size_t depth = kMaxRichTextGroupDepth;
  // The document's own brace counts as the first level, so depth - 1 more braces reach the limit
  // exactly, and depth closing braces end them all.
  const std::string deepest =
      "{\\rtf1" + std::string(depth - 1, '{') + "x" + std::string(depth, '}');
  auto lines = read_rich_text(deepest);
  ASSERT_TRUE(lines) << "the deepest allowed nesting was refused";
  EXPECT_EQ(*lines, Lines({{plain("x")}}));
  // One brace more than above. The missing closing braces are not the reason for the refusal,
  // because a document that ends early is otherwise read.
  EXPECT_FALSE(read_rich_text("{\\rtf1" + std::string(depth, '{') + "x"));
  // A nesting bomb is refused without exhausting anything.
  EXPECT_FALSE(read_rich_text("{\\rtf1 " + std::string(1'000'000, '{')));
  // The braces here sit inside a destination whose text is skipped, so the nesting has to be
  // counted there as well as in visible text.
  EXPECT_FALSE(read_rich_text("{\\rtf1{\\*\\x" + std::string(1'000'000, '{')));
}

// The decoder hands ownership of its text to the caller, who must give it back through
// zarqo_scratchpad_free. The deleter does so even when an assertion leaves the test early.
struct FreeText {
  void operator()(char* text) const { zarqo_scratchpad_free(text); }
};
using Decoded = std::unique_ptr<char, FreeText>;

TEST(RichTextDecode, Base64OfRichTextBecomesTheNoteDocument) {
  // The encoded string is a temporary that lives until the end of this statement, long enough for
  // the call that reads its pointer.
  Decoded json(zarqo_scratchpad_decode_rtf(base64::encode(R"({\rtf1 a \b bold\b0\par})").c_str()));
  ASSERT_TRUE(json);
  // Each span carries all three flags, false ones included, and the empty line after \par becomes
  // a paragraph with an empty span list. The comparison is exact, so key order and the lack of
  // white space matter too.
  EXPECT_STREQ(
      json.get(),
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"a ","bold":false,"italic":false,)"
      R"("underline":false},{"text":"bold","bold":true,"italic":false,"underline":false}]},)"
      R"({"kind":"paragraph","spans":[]}]})");
}

TEST(RichTextDecode, AnswersNullForWhatDoesNotDecode) {
  // The inputs fail at different stages. Dropping one of the 12 base64 characters leaves 11, not a
  // multiple of four, and a trailing newline is not tolerated either. The last two are valid
  // base64 whose content the rich text reader refuses, one of them for its nesting.
  const std::vector<std::string> inputs = {
      "not base64!",
      base64::encode(R"({\rtf1 x})").substr(1),
      base64::encode(R"({\rtf1 x})") + "\n",
      "",
      base64::encode("plain text, not rich text"),
      base64::encode("{\\rtf1" + std::string(kMaxRichTextGroupDepth + 1, '{')),
  };
  for (const auto& input : inputs) {
    EXPECT_EQ(zarqo_scratchpad_decode_rtf(input.c_str()), nullptr) << input;
  }
  EXPECT_EQ(zarqo_scratchpad_decode_rtf(nullptr), nullptr);
  // A caller may pass on the null of a failed decode without testing it first.
  zarqo_scratchpad_free(nullptr);
}

}  // namespace
}  // namespace corvane::native
