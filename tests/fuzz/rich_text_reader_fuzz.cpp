// The reader of notes stored as rich text: whatever the bytes, it reads inside its input and its
// group stack; what it accepts begins as rich text does, every span is a non-empty piece of valid
// UTF-8 without a line end, neighbouring spans of a line differ in formatting, and the document it
// writes reads back as the same lines through the scratchpad's own strict document reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "note_panels/rich_text.hpp"
#include "scratchpad/document.hpp"
#include "unicode/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = native::read_rich_text(text);
  if (!lines) return 0;
  FUZZ_CHECK(text.starts_with("{\\rtf"));
  FUZZ_CHECK(!lines->empty());
  for (const auto& line : *lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const native::RichTextSpan& span = line[i];
      FUZZ_CHECK(!span.text.empty());
      FUZZ_CHECK(span.text.find('\n') == std::string::npos);
      FUZZ_CHECK(unicode::is_valid_utf8(span.text));
      if (i > 0) {
        const native::RichTextSpan& before = line[i - 1];
        FUZZ_CHECK(before.bold != span.bold || before.italic != span.italic ||
                   before.underline != span.underline);
      }
    }
  }
  auto document = scratchpad::read_document_json(native::rich_text_document_json(*lines));
  FUZZ_CHECK(document.has_value());
  FUZZ_CHECK(document->blocks.size() == lines->size());
  for (std::size_t b = 0; b < lines->size(); ++b) {
    const scratchpad::ScratchpadBlock& block = document->blocks[b];
    FUZZ_CHECK(block.kind == scratchpad::ScratchpadBlockKind::paragraph);
    FUZZ_CHECK(block.spans.size() == (*lines)[b].size());
    for (std::size_t i = 0; i < block.spans.size(); ++i) {
      const native::RichTextSpan& span = (*lines)[b][i];
      FUZZ_CHECK(block.spans[i] ==
                 (scratchpad::ScratchpadSpan{span.text, span.bold, span.italic, span.underline}));
    }
  }
  return 0;
}
