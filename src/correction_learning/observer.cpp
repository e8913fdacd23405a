/*
 * Moves a captured correction observer from the insertion context into running state and carries
 * its edits to the learning code. start_observer takes the target out of one slot, starts it with
 * a heap context, and puts it into the running slot in exchange for the previous one. The native
 * side gets the context as a plain pointer, which on_observer_edit casts back and
 * release_observer_context deletes.
 */
#include "correction_learning/observer.hpp"

#include <utility>

#include "correction_learning/learning.hpp"
#include "unicode/utf8.hpp"

namespace corvane::correction_learning {

std::unique_ptr<ObserverContext> learning_context(std::shared_ptr<LearnedVocabulary> vocabulary) {
  auto context = std::make_unique<ObserverContext>();
  context->learn = [vocabulary = std::move(vocabulary)](const std::string& inserted,
                                                        const std::string& edited,
                                                        const std::string& locale) {
    learn_from_edits(*vocabulary, inserted, edited, locale);
  };
  return context;
}

void start_observer(editor_insertion::InsertionContext& insertion, std::string_view inserted,
                    std::string_view locale, std::unique_ptr<ObserverContext> context) {
  if (insertion.own_editor_capture.load()) return;
  ZarqoCorrectionObserver* target = nullptr;
  bool separated = false;
  {
    editor_insertion::GuardedObserver& captured = insertion.observer_slot;
    PoisonableLock held(captured.lock);
    if (!held) return;
    // Emptying the slot under the lock leaves this call in sole charge of the target; a second
    // call finds null and stops.
    target = std::exchange(captured.value.target, nullptr);
    separated = std::exchange(captured.value.separated, false);
    captured.value.active = false;
  }
  if (!target) return;
  const auto& native = insertion.native;
  if (inserted.find('\0') != std::string_view::npos ||
      locale.find('\0') != std::string_view::npos) {
    native.observer_cancel(target);
    return;
  }
  // The field received the text exactly so: its edit is cut from where the space went in.
  const std::string as_inserted = (separated ? " " : "") + std::string(inserted);
  // Ownership leaves the unique_ptr because the native side holds the context after a successful
  // start; on any result but 1 it is deleted here.
  ObserverContext* raw = context.release();
  if (native.observer_start(target, as_inserted.c_str(), std::string(locale).c_str(),
                            &on_observer_edit, &release_observer_context, raw) != 1) {
    release_observer_context(raw);
    native.observer_cancel(target);
    return;
  }
  ZarqoCorrectionObserver* replaced = nullptr;
  {
    editor_insertion::GuardedObserver& running = insertion.running_observer_slot;
    PoisonableLock held(running.lock);
    // A poisoned slot: the observer keeps running untracked until its own limit.
    if (!held) return;
    replaced = std::exchange(running.value.target, target);
    running.value.active = true;
  }
  // Cancelled after the lock is released, so the native call does not run while the slot is held.
  if (replaced) native.observer_cancel(replaced);
}

void on_observer_edit(const char* inserted, const char* edited, const char* locale, void* context) {
  if (!inserted || !edited || !locale || !context) return;
  auto* observer_context = static_cast<ObserverContext*>(context);
  if (!observer_context->learn) return;
  // The learning code walks the texts by code point, so broken sequences are replaced first.
  observer_context->learn(unicode::to_valid_utf8(inserted), unicode::to_valid_utf8(edited),
                          unicode::to_valid_utf8(locale));
}

void release_observer_context(void* context) { delete static_cast<ObserverContext*>(context); }

}  // namespace corvane::correction_learning
