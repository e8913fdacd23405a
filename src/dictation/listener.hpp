// The coordinator's one way out to the rest of the application.
//
// The coordinator knows nothing of windows, the bar, sounds or shortcuts: every published
// snapshot goes to its listener, which makes the application follow (the event sink,
// event_sink.hpp), and the control thread asks it to release the shortcut's state when a start
// could not be performed and to show the error that refused one. Implementations are shared by
// every thread that changes the dictation and must be safe to call from any of them.
#pragma once

#include "dictation/snapshot.hpp"

namespace corvane::dictation {

class DictationListener {
 public:
  DictationListener() = default;
  DictationListener(const DictationListener&) = delete;
  DictationListener& operator=(const DictationListener&) = delete;
  virtual ~DictationListener() = default;

  // The shortcut forgets that a dictation is active, so that the next gesture starts one.
  virtual void release_shortcut_state() = 0;
  // A start was refused because an error stands until the user dismisses or recovers it, or an
  // insertion ended with the text left for the user to paste: the application brings that error
  // forward where the user is, so that neither is silent or hidden.
  virtual void show_standing_error() = 0;
  // Makes the application follow `snapshot`. Called on the thread that made the transition,
  // always after the coordinator's state lock has been released; two threads may publish in
  // either order, and receivers order snapshots by revision.
  virtual void publish_state(const DictationSnapshot& snapshot) = 0;
};

}  // namespace corvane::dictation
