// Reading a captured field's text, telling whether the field sits in a web page, and the
// normalisation that lets web editors' read-back match what was inserted.
#pragma once

#include <optional>
#include <string_view>

#include "insertion/insertion_target.hpp"
#include "platform/desktop.hpp"

namespace corvane::native {

// Fields with this many UTF-16 units or more are not read: confirming an insertion into a very
// large document would cost more than it tells.
inline constexpr std::int64_t kFieldTextLimit = 60001;

// The field's whole text: by its character count and the text of that range when the field
// offers both, else by its value; nothing when it cannot be read or is too large. With
// `log_stages` each step writes its "prepare-" line.
std::optional<platform::Text16> read_field_text(InsertionTarget& target, bool log_stages);

// True when the field or one of its first 15 ancestors is the root of a web document.
bool is_in_web_area(const platform::Platform& services,
                    const std::shared_ptr<platform::AccessibleElement>& field);

// The spacing rule of every insertion: whether `text`, inserted right after `before` (the text
// before the caret), gets one space before it. Only a dictation that begins with a letter or
// digit is separated, and only from a letter or digit, sentence or clause punctuation
// (. , ; : ? ! and the ellipsis), a closing bracket or a closing quotation mark; a straight quote
// closes when one of those stands right before it, else it opens. Nothing is separated at the
// start of the text or of a line, after white space, an opening bracket or quote, or anything
// else.
bool needs_separating_space(std::u16string_view before, std::u16string_view text);

// Canonical composition, no-break spaces as spaces, CR LF and CR as LF, trailing white space and
// line breaks removed: what a web editor's text means regardless of how the page stores it.
platform::Text16 normalize_editor_text(const platform::Text16& text);

}  // namespace corvane::native
