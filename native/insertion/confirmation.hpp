// The expectation of an insertion and its confirmation by reading the field back.
//
// Before the text is delivered, `prepare_expectation` reads the field's text and selection once
// and computes what the field must read afterwards. After delivery, `confirm_insertion` polls the
// field every 20 ms for up to 1 s, reading its length and the stretch around the insertion only
// (web editors, whose text is compared normalised, as a whole). A paste into a field that cannot
// be read is confirmed by the application's read of the clipboard instead.
#pragma once

#include <cstdint>

#include "insertion/insertion_target.hpp"
#include "platform/desktop.hpp"

namespace corvane::native {

// Records the field's state and the expected text for inserting `text` over the selection, with
// a separating space before it where the spacing rule asks for one (`separated`, `inserted`);
// false when the field cannot be read, its selection is not inside its text, or the target is no
// longer current. A field that cannot be read is spaced by what was last inserted into it, while
// the user has typed and clicked nothing since (last_insertion.hpp).
bool prepare_expectation(InsertionTarget& target, const platform::Text16& text);

// 1 the field reads as expected; -1 the field and its selection stayed exactly as before and the
// user gave no input meanwhile (the delivery did not land); 2 unknown (the target changed, or
// the field changed in another way, or the user typed or clicked). `after_paste`: the field is
// looked at only once the application has read the clipboard.
int confirm_insertion(InsertionTarget& target, bool after_paste);

// After a paste keystroke: whether the target application itself read what we put on the
// clipboard (or the primary selection) since the keystroke. Every paste reads it, so a paste that
// the target did not read cannot have landed, whoever else (a clipboard manager) read it.
bool paste_was_taken(InsertionTarget& target);

// The confirmation of a paste into a field whose text cannot be read (a terminal without
// accessibility, a window that shows no field): 1 when the application read the clipboard within
// the confirmation's time, else -1 (the paste did not land).
int confirm_paste_taken(InsertionTarget& target);

}  // namespace corvane::native
