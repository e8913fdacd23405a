/*
 * Picks by a field's role whether its text is flattened to one line, and flattens it in a single
 * pass that holds back a line break's space until a character to keep follows.
 */
#include "insertion/terminal_text.hpp"

namespace corvane::native {

namespace {

bool is_line_break(char16_t c) {
  return (c >= u'\n' && c <= u'\r') || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

bool is_control(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool takes_text_as_keys(platform::ElementRole role) {
  return role == platform::ElementRole::terminal || role == platform::ElementRole::window;
}

platform::Text16 text_for_terminal(std::u16string_view text) {
  platform::Text16 out;
  out.reserve(text.size());
  bool in_break = false;
  // Every character looked at here is in the Basic Multilingual Plane: surrogates pass through.
  for (char16_t c : text) {
    if (is_line_break(c)) {
      while (!out.empty() && out.back() == u' ') out.pop_back();
      in_break = true;
    } else if (c == u' ' || c == u'\t') {
      if (!in_break) out.push_back(u' ');
    } else if (!is_control(c)) {
      // The break's space is written only here, so a break at either end of the text leaves
      // nothing. In "a \r\n b" the space after a is popped, the one before b is skipped, and the
      // result is "a b".
      if (in_break && !out.empty()) out.push_back(u' ');
      in_break = false;
      out.push_back(c);
    }
  }
  return out;
}

platform::Text16 text_for_field(platform::ElementRole role, std::u16string_view text) {
  return takes_text_as_keys(role) ? text_for_terminal(text) : platform::Text16(text);
}

}  // namespace corvane::native
