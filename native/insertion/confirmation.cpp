#include "insertion/confirmation.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "insertion/field_text.hpp"
#include "insertion/insertion_log.hpp"

namespace corvane::native {

using platform::Text16;
using platform::TextRange;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr auto kConfirmLimit = std::chrono::seconds(1);

void sleep_on(Clock& clock, Clock::Duration duration) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mu);
  (void)clock.wait_until(
      lock, cv, clock.now() + duration, [] { return false; },
      /*drives_time=*/true);
}

bool range_is_inside(const TextRange& range, std::int64_t length) {
  return range.location >= 0 && range.length >= 0 && range.location <= length &&
         range.location + range.length <= length;
}

}  // namespace

bool prepare_expectation(InsertionTarget& target, const Text16& text) {
  const auto& services = target.services;
  target.before_text.reset();
  target.before_count.reset();
  target.has_before_range = false;
  target.separated = false;
  if (!target_is_current(target)) return false;

  auto read = read_field_text(target, /*log_stages=*/true);
  if (!read) return false;
  platform::AccessibleElement& field = *target.field;

  if (auto value = field.value()) {
    log_stage(services, "prepare-display-length-difference", target.pid,
              static_cast<std::int64_t>(value->size()) - static_cast<std::int64_t>(read->size()));
  }
  if (auto placeholder = field.placeholder()) {
    log_stage(services, "prepare-placeholder-present", target.pid, placeholder->empty() ? 0 : 1);
    if (!placeholder->empty()) {
      log_stage(services, "prepare-placeholder-matches", target.pid, *placeholder == *read);
    }
  }

  auto range = logged_read(services, "selected-text-range", field.selected_text_range());
  if (!range || !range_is_inside(*range, static_cast<std::int64_t>(read->size()))) return false;
  log_stage(services, "prepare-empty-selection", target.pid,
            range->location == 0 && range->length == 0);
  auto selected = field.selected_text();
  log_stage(services, "prepare-selected-text-length", target.pid,
            selected ? static_cast<std::int64_t>(selected->size()) : -1);

  target.before_text = *read;
  auto count = field.character_count();
  if (count) target.before_count = *count;
  target.before_range = *range;
  target.has_before_range = true;

  auto location = static_cast<std::size_t>(range->location);
  auto length = static_cast<std::size_t>(range->length);
  target.separated = needs_separating_space(*read, range->location, text);
  target.expected = read->substr(0, location) + (target.separated ? u" " : u"") + text +
                    read->substr(location + length);
  target.web_editor = is_in_web_area(services, target.field);
  if (target.web_editor) {
    target.normalized_expected = normalize_editor_text(*target.expected);
  } else {
    target.normalized_expected.reset();
  }
  return true;
}

int confirm_insertion(InsertionTarget& target) {
  const auto& services = target.services;
  Clock& clock = *services.clock;
  platform::AccessibleElement& field = *target.field;
  const Clock::Duration start = clock.now();
  bool unchanged = true;
  std::optional<Text16> last_seen;
  do {
    if (!target_is_current(target)) {
      log_stage(services, "confirm-target-changed", target.pid, 0);
      return 2;
    }
    auto read = read_field_text(target, /*log_stages=*/false);
    if (read && read == target.expected) {
      log_stage(services, "confirmed", target.pid, 1);
      return 1;
    }
    if (read && target.web_editor && target.normalized_expected &&
        !target.normalized_expected->empty() &&
        normalize_editor_text(*read) == *target.normalized_expected) {
      log_stage(services, "confirmed-editor-text", target.pid, 1);
      return 1;
    }
    if (read) last_seen = read;
    if (unchanged) {
      auto count = field.character_count();
      auto range = field.selected_text_range();
      unchanged = read && read == target.before_text && count && target.before_count &&
                  *count == *target.before_count && target.has_before_range && range &&
                  *range == target.before_range;
    }
    sleep_on(clock, kPollInterval);
  } while (clock.now() - start < kConfirmLimit);

  if (last_seen && target.expected) {
    log_stage(services, "confirm-length-difference", target.pid,
              static_cast<std::int64_t>(last_seen->size()) -
                  static_cast<std::int64_t>(target.expected->size()));
  }
  log_stage(services, "confirm-timeout", target.pid, 0);
  if (unchanged && services.desktop->input_counters() == target.counters_before_paste) {
    log_stage(services, "paste-not-landed", target.pid, 0);
    return -1;
  }
  log_stage(services, "paste-result-unknown", target.pid, 0);
  return 2;
}

}  // namespace corvane::native
