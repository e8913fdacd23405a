// Reading a captured field's text, telling whether the field sits in a web page, and the
// normalisation that lets web editors' read-back match what was inserted.
#pragma once

#include <optional>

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

// True when `text` inserted at `caret` (a UTF-16 index into `field`) would run into the word
// before it: the character before the caret and the first of `text` are both letters or digits.
// Nothing is separated at the start of a field or after white space or punctuation.
bool needs_separating_space(const platform::Text16& field, std::int64_t caret,
                            const platform::Text16& text);

// Canonical composition, no-break spaces as spaces, CR LF and CR as LF, trailing white space and
// line breaks removed: what a web editor's text means regardless of how the page stores it.
platform::Text16 normalize_editor_text(const platform::Text16& text);

}  // namespace corvane::native
