// Practice sessions of the onboarding: while the hub shows a practice page, the page opens a
// session and keeps renewing it; a dictation that starts while the session is fresh becomes a
// practice job (recorded, transcribed and corrected, but neither inserted nor saved).
//
// The registry holds at most one session. A session is fresh while the time since its last
// renewal, truncated to whole seconds, is at most 5 (so anything under 6 s), or while the
// monotonic clock reads earlier than the renewal; whichever operation finds it stale removes it.
// The lock is held only to read, replace or remove the session. Safe to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/expected.hpp"
#include "base/poisonable.hpp"
#include "error.hpp"

namespace corvane::dictation {

// The only window that may hold a practice session.
inline constexpr std::string_view kPracticeWindowLabel = "hub";
inline constexpr std::size_t kMaximumPracticeSessionIdBytes = 100;

struct PracticeSession {
  std::string window_label;
  std::string session_id;  // trimmed
  Clock::Duration renewed_at{0};
};

class PracticeRegistry {
 public:
  explicit PracticeRegistry(Clock& monotonic) : clock(monotonic) {}
  PracticeRegistry(const PracticeRegistry&) = delete;
  PracticeRegistry& operator=(const PracticeRegistry&) = delete;

  Clock& clock;
  Poisonable<std::optional<PracticeSession>> session;
};

bool is_fresh(const PracticeSession& session, Clock::Duration now);

// The id trimmed of white space at both ends when it is then 1 to 100 bytes long, else busy.
expected<std::string, ErrorCode> validate_practice_session_id(std::string_view session_id);

// The bodies of the three practice commands. Each answers busy for a window other than the hub
// or an id that fails the check. Open replaces any session (a poisoned registry stores nothing
// and still succeeds); renew and close need the caller's fresh session (a stale one is removed),
// answer busy otherwise or when the registry is poisoned, and close removes a matching session.
expected<void, ErrorCode> open_practice_session(std::string_view window_label,
                                                PracticeRegistry& registry,
                                                std::string_view session_id);
expected<void, ErrorCode> renew_practice_session(std::string_view window_label,
                                                 PracticeRegistry& registry,
                                                 std::string_view session_id);
expected<void, ErrorCode> close_practice_session(std::string_view window_label,
                                                 PracticeRegistry& registry,
                                                 std::string_view session_id);

// Capture start's pickup: the id of a fresh session (which stays registered); a stale session is
// removed and nothing is answered, as for an empty or poisoned registry.
std::optional<std::string> pick_up_practice_session(PracticeRegistry& registry);

// The hub's close request: the session is removed (a poisoned registry is left as it is).
void remove_practice_session(PracticeRegistry& registry);

}  // namespace corvane::dictation
