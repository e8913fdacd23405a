/*
 * Keeps a practice session alive by timestamps instead of a timer: opening stores a renewal time,
 * renewing updates it, and staleness is noticed when a later operation looks. Renew and close run
 * through one shared check of caller, freshness and ownership. Capture start and the hub's close
 * request skip the caller check and act on whatever session is held. The session lock covers each
 * read together with the change that depends on it.
 */
#include "dictation/practice_registry.hpp"

#include <chrono>
#include <utility>

#include "unicode/white_space.hpp"

namespace corvane::dictation {
namespace {

// Both checks every command makes before it touches the registry.
expected<std::string, ErrorCode> checked_caller(std::string_view window_label,
                                                std::string_view session_id) {
  if (window_label != kPracticeWindowLabel) return unexpected(ErrorCode::busy);
  return validate_practice_session_id(session_id);
}

enum class Match { renewed, removed };

// Renew and close: the caller's fresh session is renewed or removed; anything else is busy, and
// a stale session is removed on the way.
expected<void, ErrorCode> act_on_own_session(PracticeRegistry& registry,
                                             std::string_view window_label,
                                             std::string_view session_id, Match action) {
  auto id = checked_caller(window_label, session_id);
  if (!id) return unexpected(id.error());
  // Read before the lock, so another thread can store a later renewal while this one waits;
  // is_fresh accepts such a session.
  auto now = registry.clock.now();
  auto slot = registry.session.lock();
  if (!slot) return unexpected(ErrorCode::busy);
  auto& held = **slot;
  if (!held) return unexpected(ErrorCode::busy);
  // Staleness is judged before ownership, so a caller with the wrong id also clears an expired
  // session but leaves a fresh one alone.
  if (!is_fresh(*held, now)) {
    held.reset();
    return unexpected(ErrorCode::busy);
  }
  if (held->window_label != window_label || held->session_id != *id) {
    return unexpected(ErrorCode::busy);
  }
  if (action == Match::renewed) {
    held->renewed_at = now;
  } else {
    held.reset();
  }
  return {};
}

}  // namespace

bool is_fresh(const PracticeSession& session, Clock::Duration now) {
  if (now < session.renewed_at) return true;
  // Truncation makes 5,999 ms count as 5 and pass, while 6,000 ms counts as 6 and is stale.
  return std::chrono::duration_cast<std::chrono::seconds>(now - session.renewed_at).count() <= 5;
}

expected<std::string, ErrorCode> validate_practice_session_id(std::string_view session_id) {
  auto trimmed = unicode::trim(session_id);
  // The limit counts bytes, not characters: 34 characters of three bytes each make 102 and are
  // refused.
  if (trimmed.empty() || trimmed.size() > kMaximumPracticeSessionIdBytes) {
    return unexpected(ErrorCode::busy);
  }
  return std::string(trimmed);
}

expected<void, ErrorCode> open_practice_session(std::string_view window_label,
                                                PracticeRegistry& registry,
                                                std::string_view session_id) {
  auto id = checked_caller(window_label, session_id);
  if (!id) return unexpected(id.error());
  auto now = registry.clock.now();
  if (auto slot = registry.session.lock()) {
    **slot = PracticeSession{std::string(window_label), std::move(*id), now};
  }
  return {};
}

expected<void, ErrorCode> renew_practice_session(std::string_view window_label,
                                                 PracticeRegistry& registry,
                                                 std::string_view session_id) {
  return act_on_own_session(registry, window_label, session_id, Match::renewed);
}

expected<void, ErrorCode> close_practice_session(std::string_view window_label,
                                                 PracticeRegistry& registry,
                                                 std::string_view session_id) {
  return act_on_own_session(registry, window_label, session_id, Match::removed);
}

std::optional<std::string> pick_up_practice_session(PracticeRegistry& registry) {
  auto slot = registry.session.lock();
  if (!slot) return std::nullopt;
  auto& held = **slot;
  if (!held) return std::nullopt;
  if (!is_fresh(*held, registry.clock.now())) {
    held.reset();
    return std::nullopt;
  }
  // Answers the id and leaves the renewal time as it is, so a pickup does not lengthen the
  // session's life.
  return held->session_id;
}

void remove_practice_session(PracticeRegistry& registry) {
  if (auto slot = registry.session.lock()) (*slot)->reset();
}

}  // namespace corvane::dictation
