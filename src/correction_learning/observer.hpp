// Starting the correction observer after a dictation was inserted and saved, and handing its
// report to the learning.
//
// The observer's context is an `ObserverContext` on the heap: the native observer owns it after
// a successful start and gives it back exactly once through `release_observer_context`; the
// report arrives through `on_observer_edit`, on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "correction_learning/learned_vocabulary.hpp"
#include "editor_insertion/insertion_context.hpp"

namespace corvane::correction_learning {

struct ObserverContext {
  // Called with copies of the inserted text, the edited text and the locale.
  std::function<void(const std::string& inserted, const std::string& edited,
                     const std::string& locale)>
      learn;
};

// A context whose report runs the learning into `vocabulary`.
std::unique_ptr<ObserverContext> learning_context(std::shared_ptr<LearnedVocabulary> vocabulary);

// Unless the last capture went to one of the application's own windows: takes the captured
// observer handle out of the observer slot, starts it on the inserted text and keeps it in the
// running observer slot. A failed start cancels the handle and drops the context.
void start_observer(editor_insertion::InsertionContext& insertion, std::string_view inserted,
                    std::string_view locale, std::unique_ptr<ObserverContext> context);

// The callback given to the native observer. Any null argument: no effect.
void on_observer_edit(const char* inserted, const char* edited, const char* locale, void* context);

// The release function given to the native observer. Null is ignored.
void release_observer_context(void* context);

}  // namespace corvane::correction_learning
