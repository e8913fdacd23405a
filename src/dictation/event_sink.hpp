// The listener that makes the application follow every published dictation snapshot: the
// floating bar is refreshed, the cancel key follows the recording, the start and stop sounds play
// when the user wants them, the history pages hear of a save, and every window receives the
// snapshot as "dictation://state".
//
// The sink reaches the application only through `DictationEventHost`, which the shell
// implements (the bar's functions, the managed repository, the delivery of events to every
// window). `publish_state` runs on the thread that made the transition, after the state lock was
// released; the bar functions post their work to the main thread themselves. A snapshot that
// cannot be written or an event that cannot be sent is dropped silently.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "dictation/listener.hpp"
#include "store/repository.hpp"

namespace corvane::dictation {

inline constexpr std::string_view kDictationStateEvent = "dictation://state";
inline constexpr std::string_view kHistoryChangedEvent = "history://changed";

// What the sink needs of the application. Every method may be called from any thread but the
// main thread.
class DictationEventHost {
 public:
  DictationEventHost() = default;
  DictationEventHost(const DictationEventHost&) = delete;
  DictationEventHost& operator=(const DictationEventHost&) = delete;
  virtual ~DictationEventHost() = default;

  // Shows or hides the bar by the selected engine's readiness; never prepares an engine.
  virtual void refresh_bar_visibility() = 0;
  // Posts the current dictation phase and the bar's language state to the bar.
  virtual void sync_native_bar() = 0;
  // Has Escape held as the cancel key while the current dictation records, and given back
  // otherwise.
  virtual void follow_recording() = 0;
  // The managed repository; none when it is not a managed service.
  virtual std::optional<store::Repository> repository() = 0;
  // Sends the JSON text `payload` as the event `name` to every window; false when it could not
  // be sent.
  virtual bool emit_to_all_windows(std::string_view name, std::string_view payload) = 0;
  // The shortcut forgets that a dictation is active.
  virtual void release_shortcut_state() = 0;
  // Presents the window whose notice tells the standing error and how to clear it.
  virtual void show_standing_error() = 0;
};

class DictationEventSink final : public DictationListener {
 public:
  explicit DictationEventSink(std::shared_ptr<DictationEventHost> host);

  void release_shortcut_state() override;
  void show_standing_error() override;
  // In this order: the bar (visibility, then state); the cancel key; the start sound for recording
  // or the stop sound for transcribing when interaction sounds are on (no repository or unreadable
  // settings: no sound); "history://changed" with null for saved; "dictation://state" with the
  // snapshot.
  void publish_state(const DictationSnapshot& snapshot) override;

 private:
  const std::shared_ptr<DictationEventHost> host_;
};

}  // namespace corvane::dictation
