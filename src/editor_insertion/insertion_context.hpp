// What the router remembers between the capture at the end of recording and the insertion: the
// captured native target, the frontmost application, the correction observer's handles and where
// the next insertion goes.
//
// The coordinator holds one context for the life of the process; the insert_text command makes a
// fresh one per call. Each slot has its own lock (a poisoned one makes the router answer
// insertion_failed). Dropping the context cancels both observers and releases the native target.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/poisonable.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "editor_insertion/insertion_host.hpp"
#include "editor_insertion/native_insertion.hpp"

namespace corvane::editor_insertion {

// A correction-observer handle and whether it is live. `separated`: the text went into the
// observed field after a separating space, which the observer must count as inserted.
struct ObserverSlot {
  bool active = false;
  ZarqoCorrectionObserver* target = nullptr;
  bool separated = false;
};

// The frontmost application as captured: empty (not captured yet), no application, or the record.
struct FrontmostSlot {
  bool filled = false;
  std::optional<FrontmostApplication> application;
};

// An observer slot with the lock that guards it.
struct GuardedObserver {
  // Whether the slot holds a live observer (false when the lock is poisoned).
  bool live() EXCLUDES(lock) {
    PoisonableLock held(lock);
    return held && value.active;
  }

  PoisonableMutex lock;
  ObserverSlot value GUARDED_BY(lock);
};

// Where the next insertion goes.
struct InsertionCapture {
  enum class Kind { not_captured, external, own_editor };
  Kind kind = Kind::not_captured;
  std::string window_label;  // own_editor
  std::string target_id;     // own_editor
};

class InsertionContext {
 public:
  InsertionContext(InsertionHost& host, std::shared_ptr<EditorReplies> replies,
                   const NativeInsertionApi& native = NativeInsertionApi::real());
  ~InsertionContext();
  InsertionContext(const InsertionContext&) = delete;
  InsertionContext& operator=(const InsertionContext&) = delete;

  // Cancels the observers of both observer slots (the captured one first); poisoned slots are
  // skipped.
  void cancel_observers();
  // Cancels the observer of `observer` if there is one.
  void cancel_observer(GuardedObserver& observer) EXCLUDES(observer.lock);

  InsertionHost& host;
  const std::shared_ptr<EditorReplies> replies;
  const NativeInsertionApi& native;

  // The order the insertion path takes them in, which clang checks: the capture, the frontmost
  // application, the native target (held through the delivery), an observer; never the two
  // observers together.
  PoisonableMutex capture_lock ACQUIRED_BEFORE(frontmost_lock);
  InsertionCapture capture_state GUARDED_BY(capture_lock);
  PoisonableMutex frontmost_lock ACQUIRED_BEFORE(native_target_lock);
  FrontmostSlot frontmost_slot GUARDED_BY(frontmost_lock);
  PoisonableMutex native_target_lock ACQUIRED_BEFORE(observer_slot.lock,
                                                     running_observer_slot.lock);
  NativeTargetSlot native_target_slot GUARDED_BY(native_target_lock);
  GuardedObserver observer_slot;          // captured at the end of recording
  GuardedObserver running_observer_slot;  // started after a save
  // True when the last capture went to one of the application's own windows.
  std::atomic<bool> own_editor_capture{false};
};

}  // namespace corvane::editor_insertion
