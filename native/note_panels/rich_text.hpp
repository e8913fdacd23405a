// A reader of the oldest stored form of a scratchpad note: rich text (RTF) as a text editor
// wrote it, reduced to what a note keeps of it: lines of text whose runs are bold, italic,
// underlined or plain.
//
// The reader knows the subset such notes use: groups (kept on an explicit stack of bounded
// depth, so that deep nesting cannot exhaust anything), \b \i \ul and their ends, \plain, \par and
// \line (both end a line), \tab, the common typographic symbols, \'hh bytes in the document's
// code page (converted through iconv), \uN with its \ucN skip count and surrogate pairs, and
// \bin. Destinations that carry no text (font and colour tables, style sheets, pictures, fields'
// instructions, anything marked \*) are skipped. Bullets and numbering stay in the text as the
// characters they are. Pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::native {

inline constexpr std::size_t kMaxRichTextGroupDepth = 128;

struct RichTextSpan {
  std::string text;  // UTF-8
  bool bold = false;
  bool italic = false;
  bool underline = false;

  bool operator==(const RichTextSpan&) const = default;
};

// The document's lines (its text split at every line end, so a text that ends with one has an
// empty last line), each as its runs of equal formatting; an empty line has no runs. Nothing when
// the data does not begin with "{\rtf" or nests groups deeper than kMaxRichTextGroupDepth.
std::optional<std::vector<std::vector<RichTextSpan>>> read_rich_text(std::string_view data);

// The lines as a note document: {"blocks":[{"kind":"paragraph","spans":[{"text","bold","italic",
// "underline"}…]}…]}, compact, keys in this order.
std::string rich_text_document_json(const std::vector<std::vector<RichTextSpan>>& lines);

}  // namespace corvane::native
