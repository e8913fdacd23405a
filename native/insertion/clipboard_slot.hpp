// The process-wide right to change the clipboard until the user's content is restored.
//
// One target holds the slot from its write until its restore; one more may wait for it, at most
// 750 ms, and a third is refused at once, so an insertion never queues behind a long line of
// others. `clipboard_mutation_lock` serialises every clear-and-write of the clipboard by this
// process (writes, restores and plain copies alike). Both are safe to use from any thread.
#pragma once

#include "base/clock.hpp"
#include "base/mutex.hpp"

namespace corvane::native {

struct InsertionTarget;

// Takes the slot for `target` (setting its clipboard_slot_owned); false when it is busy.
bool acquire_clipboard_slot(InsertionTarget& target, Clock& clock);
// Gives the slot back if `target` holds it; otherwise nothing.
void release_clipboard_slot(InsertionTarget& target);

Mutex& clipboard_mutation_lock();

}  // namespace corvane::native
