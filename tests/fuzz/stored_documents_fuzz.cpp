// The rich documents kept in the database (scratchpad notes and snippet expansions), read back
// at every start: a stored text that reads writes back as a text that reads as the same
// document, and writing that document again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "scratchpad/document.hpp"
#include "snippets/document.hpp"

namespace {

template <class Read, class Write>
void check_round_trip(std::string_view text, Read read, Write write) {
  auto document = read(text);
  if (!document) {
    FUZZ_CHECK(!document.error().empty());
    return;
  }
  const std::string written = write(*document);
  auto again = read(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *document);
  FUZZ_CHECK(write(*again) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip(
      text, [](std::string_view t) { return corvane::scratchpad::read_document_json(t); },
      [](const auto& d) { return corvane::scratchpad::write_document_json(d); });
  check_round_trip(
      text, [](std::string_view t) { return corvane::snippets::read_document_json(t); },
      [](const auto& d) { return corvane::snippets::write_document_json(d); });
  return 0;
}
