/*
 * Gives up the native handles an insertion context owns. Destruction cancels the captured
 * observer, then the running one, and only then releases the insertion target; each slot is
 * emptied under its own lock.
 */
#include "editor_insertion/insertion_context.hpp"

#include <utility>

namespace corvane::editor_insertion {

InsertionContext::InsertionContext(InsertionHost& host_value,
                                   std::shared_ptr<EditorReplies> replies_value,
                                   const NativeInsertionApi& native_value)
    : host(host_value), replies(std::move(replies_value)), native(native_value) {}

InsertionContext::~InsertionContext() {
  cancel_observers();
  if (PoisonableLock held(native_target_lock); held) {
    if (native_target_slot.target) native.release(native_target_slot.target);
    native_target_slot = NativeTargetSlot{};
  }
}

void InsertionContext::cancel_observer(GuardedObserver& observer) {
  ZarqoCorrectionObserver* target = nullptr;
  if (PoisonableLock held(observer.lock); held) {
    // Taking the handle out under the lock makes one caller its sole owner, so a second cancel
    // finds null and does nothing.
    target = std::exchange(observer.value.target, nullptr);
    observer.value.active = false;
  }
  // Outside the lock: the cancel waits for the main thread.
  if (target) native.observer_cancel(target);
}

void InsertionContext::cancel_observers() {
  cancel_observer(observer_slot);
  cancel_observer(running_observer_slot);
}

}  // namespace corvane::editor_insertion
