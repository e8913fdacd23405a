// Snippet documents: the JSON form byte for byte, what reading accepts and refuses, the stored
// form, and both renderings.
#include "snippets/document.hpp"

#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace corvane::snippets {
namespace {

// The trailing `{}` leaves the link empty, so the span equals one written with std::nullopt. Tests
// can compare it directly with what the reader returns.
SnippetSpan plain(std::string text) { return SnippetSpan{std::move(text), false, false, {}}; }

// The comparison is on raw text, so it pins the key order (text, bold, italic, link), the absence
// of spaces, and an absent link written as null instead of being left out.
TEST(SnippetDocumentJson, OneBoldWord) {
  const SnippetDocument document{{Paragraph{{SnippetSpan{"Hi", true, false, std::nullopt}}}}};
  EXPECT_EQ(
      write_document_json(document),
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"Hi","bold":true,"italic":false,"link":null}]}]})");
}

TEST(SnippetDocumentJson, EveryKindAndEscapes) {
  // Covers the empty forms too: an item without spans, a list without items and a paragraph
  // without spans each keep their empty array in the JSON, so reading the text back gives an equal
  // document.
  const SnippetDocument document{{
      Paragraph{{SnippetSpan{"a\"b\\\n", false, true, std::string("https://x.test/?q=\"1\"")}}},
      BulletList{{SnippetListItem{{plain("x")}}, SnippetListItem{}}},
      OrderedList{{}},
      Paragraph{},
  }};
  const std::string text = write_document_json(document);
  EXPECT_EQ(
      text,
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"a\"b\\\n","bold":false,"italic":true,)"
      R"("link":"https://x.test/?q=\"1\""}]},{"kind":"bullet_list","items":[{"spans":[{"text":"x",)"
      R"("bold":false,"italic":false,"link":null}]},{"spans":[]}]},{"kind":"ordered_list","items":[]},)"
      R"({"kind":"paragraph","spans":[]}]})");
  auto back = read_document_json(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, document);
  EXPECT_EQ(write_document_json(SnippetDocument{}), R"({"blocks":[]})");
}

// Key order is free: here "kind" follows "spans". Unknown keys are skipped at each level, and
// "items" on a paragraph counts as unknown, so its value 5 is not checked for being an array. A
// span without "link" reads the same as one with null.
TEST(SnippetDocumentReading, AcceptsExtraKeysAndMissingOrNullLinks) {
  auto document = read_document_json(
      " {\"v\":2,\"blocks\":[{\"spans\":[{\"italic\":false,\"text\":\"t\",\"bold\":false,\"x\":1},"
      "{\"text\":\"u\",\"bold\":true,\"italic\":true,\"link\":null}],\"kind\":\"paragraph\","
      "\"items\":5},{\"kind\":\"ordered_list\",\"items\":[{\"spans\":[],\"n\":{}}]}]}\n");
  ASSERT_TRUE(document) << document.error();
  const SnippetDocument expected{
      {Paragraph{{plain("t"), SnippetSpan{"u", true, true, std::nullopt}}},
       OrderedList{{SnippetListItem{}}}}};
  EXPECT_EQ(*document, expected);
}

// Reading converts nothing: 0 is not false and 1 is not a text. A list with "spans" in place of
// "items" fails, as do a repeated "kind" and text after the closing brace.
TEST(SnippetDocumentReading, Refusals) {
  const char* refused[] = {
      "",
      "[]",
      R"({})",
      R"({"blocks":{}})",
      R"({"blocks":[{"kind":"heading","spans":[]}]})",
      R"({"blocks":[{"spans":[]}]})",
      R"({"blocks":[{"kind":"paragraph"}]})",
      R"({"blocks":[{"kind":"bullet_list","spans":[]}]})",
      R"({"blocks":[{"kind":"ordered_list","items":[{}]}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"t","bold":false}]}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"t","bold":0,"italic":false}]}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":1,"bold":false,"italic":false}]}]})",
      R"({"blocks":[{"kind":"paragraph","spans":[{"text":"t","bold":false,"italic":false,"link":3}]}]})",
      R"({"blocks":[{"kind":"paragraph","kind":"paragraph","spans":[]}]})",
      R"({"blocks":[]} x)",
      R"({"blocks":[]}{})",
      R"({"blocks":[{"kind":7,"spans":[]}]})",
  };
  for (const char* text : refused) EXPECT_FALSE(read_document_json(text)) << text;
  // This block has no "spans" either, yet the message must name the unknown kind, so the kind is
  // judged before the missing key is reported.
  auto heading = read_document_json(R"({"blocks":[{"kind":"heading"}]})");
  ASSERT_FALSE(heading);
  EXPECT_EQ(
      heading.error(),
      "unknown variant `heading`, expected one of `paragraph`, `bullet_list`, `ordered_list`");
}

TEST(SnippetDocumentStorage, NullJsonReadsAsTheText) {
  auto hello = document_from_storage("Hello", std::nullopt);
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, (SnippetDocument{{Paragraph{{plain("Hello")}}}}));
  // An empty text still gives one paragraph holding one empty span. That differs from a document
  // without blocks, and the two compare as unequal.
  EXPECT_EQ(*document_from_storage("", std::nullopt), (SnippetDocument{{Paragraph{{plain("")}}}}));
  // With stored JSON the text is not consulted.
  auto stored = document_from_storage("ignored", std::string(R"({"blocks":[]})"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->blocks.empty());
  // Broken JSON is an error here even though a text is at hand. Falling back to the text is left
  // to document_from_storage_or_text.
  EXPECT_FALSE(document_from_storage("x", std::string("{")));
}

TEST(SnippetDocumentStorage, AnUnreadableDocumentFallsBackToTheTextWithOneLine) {
  ::testing::internal::CaptureStderr();
  const SnippetDocument document =
      document_from_storage_or_text("Best regards", std::string(R"({"blocks":[{"kind":"x"}]})"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(document, document_from_text("Best regards"));
  // rfind with start position 0 can match only at the very beginning, so this checks the prefix.
  // With the two checks below it, the message must be one line with its line feed at the end.
  EXPECT_EQ(err.rfind("[snippets] ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(err.back(), '\n');

  ::testing::internal::CaptureStderr();
  // An empty document is still readable, so nothing is logged and the differing text is no reason
  // for a fallback.
  document_from_storage_or_text("x", std::string(R"({"blocks":[]})"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SnippetRendering, TheThanksExample) {
  const SnippetDocument document{{
      Paragraph{{plain("Thanks,")}},
      OrderedList{{SnippetListItem{{plain("call me")}},
                   SnippetListItem{{plain("bring "), SnippetSpan{"the file", true, false, {}}}}}},
  }};
  const Rendered rendered = render_snippet_html(document);
  // In the plain text each block and each list item takes a line, joined by line feeds with none
  // at the end. Bold leaves no trace here and shows only in the HTML.
  EXPECT_EQ(rendered.text, "Thanks,\n1. call me\n2. bring the file");
  EXPECT_EQ(rendered.html,
            "<p>Thanks,</p><ol><li>call me</li><li>bring <strong>the file</strong></li></ol>");
}

TEST(SnippetRendering, Cases) {
  struct Case {
    const char* name;
    SnippetDocument document;
    const char* text;
    const char* html;
  };
  // An empty list still counts as a block in the text: "- one\n- two", then a line feed and
  // nothing, then another line feed and nothing, gives "- one\n- two\n\n". A paragraph whose spans
  // produce no HTML gets a <br>, but an empty bold span already produces its tags and so gets
  // none. Strong is innermost, then em, then the link, and quotes are escaped inside href as well.
  const Case cases[] = {
      {"empty document", {}, "", ""},
      {"paragraph without spans", {{Paragraph{}}}, "", "<p><br></p>"},
      {"empty plain spans", {{Paragraph{{plain(""), plain("")}}}}, "", "<p><br></p>"},
      {"empty bold span",
       {{Paragraph{{SnippetSpan{"", true, false, {}}}}}},
       "",
       "<p><strong></strong></p>"},
      {"two paragraphs",
       {{Paragraph{{plain("a")}}, Paragraph{{plain("b")}}}},
       "a\nb",
       "<p>a</p><p>b</p>"},
      {"lists number from one each",
       {{OrderedList{{SnippetListItem{{plain("x")}}}},
         OrderedList{{SnippetListItem{{plain("y")}}}}}},
       "1. x\n1. y",
       "<ol><li>x</li></ol><ol><li>y</li></ol>"},
      {"bullets and empty lists",
       {{BulletList{{SnippetListItem{{plain("one")}}, SnippetListItem{{plain("two")}}}},
         BulletList{}, OrderedList{}}},
       "- one\n- two\n\n",
       "<ul><li>one</li><li>two</li></ul><ul></ul><ol></ol>"},
      {"escaping",
       {{Paragraph{{plain("Tom & Jerry <3 \"q\" it's")}}}},
       "Tom & Jerry <3 \"q\" it's",
       "<p>Tom &amp; Jerry &lt;3 &quot;q&quot; it&#39;s</p>"},
      {"line break inside a span", {{Paragraph{{plain("a\nb")}}}}, "a\nb", "<p>a\nb</p>"},
      {"nesting order",
       {{Paragraph{{SnippetSpan{"x", true, true, std::string("https://e.test/a\"b")}}}}},
       "x",
       "<p><a href=\"https://e.test/a&quot;b\"><em><strong>x</strong></em></a></p>"},
      {"mailto and capitals",
       {{Paragraph{{SnippetSpan{"m", false, false, std::string("MAILTO:me@e.test")},
                    SnippetSpan{"h", false, false, std::string("HTTP://e.test")}}}}},
       "mh",
       "<p><a href=\"MAILTO:me@e.test\">m</a><a href=\"HTTP://e.test\">h</a></p>"},
      // Only the link schemes a snippet may hold become links; the text stays.
      {"other schemes are not links",
       {{Paragraph{{SnippetSpan{"run", true, false, std::string("javascript:alert(1)")},
                    SnippetSpan{"f", false, false, std::string("ftp://e.test")},
                    SnippetSpan{"r", false, false, std::string("/relative")}}}}},
       "runfr",
       "<p><strong>run</strong>fr</p>"},
  };
  for (const auto& c : cases) {
    const Rendered rendered = render_snippet_html(c.document);
    EXPECT_EQ(rendered.text, c.text) << c.name;
    EXPECT_EQ(rendered.html, c.html) << c.name;
  }
}

TEST(SnippetLinks, AllowedSchemes) {
  // The scheme is compared without regard to case, and nothing has to follow it: "MAILTO:" alone
  // passes.
  for (const char* link : {"http://a", "https://a", "mailto:a", "HtTpS://a", "MAILTO:"}) {
    EXPECT_TRUE(is_allowed_link(link)) << link;
  }
  // For http and https the two slashes belong to the prefix, so "http:/a" and "https:" fail. The
  // link is not trimmed first, so a leading space is enough to refuse it.
  for (const char* link : {"", "http:/a", "ftp://a", " https://a", "javascript:x",
                           "https:", "data:text/html,x", "//a"}) {
    EXPECT_FALSE(is_allowed_link(link)) << link;
  }
}

}  // namespace
}  // namespace corvane::snippets
