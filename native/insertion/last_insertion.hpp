// What this process last inserted into a field, for the next insertion into a field whose text
// cannot be read (a terminal without accessibility, a window that shows no field): while the user
// has typed and clicked nothing since, the end of that insertion is what stands before the caret,
// and the spacing rule can look at it. One record for the process: a dictation goes to one
// window at a time.
//
// Safe to call from any thread.
#pragma once

#include <optional>

#include "insertion/insertion_target.hpp"

namespace corvane::native {

// Records that `target`'s field now ends, at the caret, with `inserted`; replaces the earlier
// record.
void remember_insertion(InsertionTarget& target, const platform::Text16& inserted);

// Forgets the record (an insertion whose outcome is not known).
void forget_insertion();

// The end of what was last inserted into `target`'s field (its last characters, enough for the
// spacing rule) when that field is the one of the record and no typing or click has happened
// since; nothing otherwise.
std::optional<platform::Text16> remembered_text_before_caret(InsertionTarget& target);

}  // namespace corvane::native
