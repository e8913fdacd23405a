// The text a terminal is given. A terminal hands what is pasted into it to the program it runs as
// if typed: a line break is Enter, which runs a half-dictated command in a shell without
// bracketed paste (and, once Enter is pressed, every line of it in one with), and other control
// characters act as keys (^C interrupts, ESC and U+009B begin escape sequences). Dictated text
// never acts as a key there: its line breaks become spaces and other controls are left out. What
// the user dictated is kept as it was elsewhere (the history, the clipboard copy after a failed
// insertion).
#pragma once

#include <string_view>

#include "platform/desktop.hpp"

namespace corvane::native {

// Whether a field of `role` takes its paste as keys: a terminal's screen, and a window that shows
// nothing of its text on the accessibility bus, which may well be a terminal (xterm and most of
// its relatives) and cannot be told from one.
bool takes_text_as_keys(platform::ElementRole role);

// `text` as such a field is given it: each run of white space that holds a line break (LF, CR,
// VT, FF, NEL, U+2028, U+2029) becomes one space, or nothing at the start or the end of the
// text; a tab becomes a space; every other C0 or C1 control character and DEL are left out.
platform::Text16 text_for_terminal(std::u16string_view text);

// `text` as a field of `role` is given it: shaped for a terminal where the field takes it as
// keys, else unchanged.
platform::Text16 text_for_field(platform::ElementRole role, std::u16string_view text);

}  // namespace corvane::native
