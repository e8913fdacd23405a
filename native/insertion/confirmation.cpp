#include "insertion/confirmation.hpp"

#include <algorithm>
#include <chrono>

#include "base/timing_switch.hpp"
#include "insertion/field_text.hpp"
#include "insertion/insertion_log.hpp"
#include "insertion/last_insertion.hpp"
#include "platform/utf16.hpp"

namespace corvane::native {

using platform::Text16;
using platform::TextRange;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Reading the clipboard's read count costs nothing: it is looked at more often.
constexpr auto kReadPollInterval = std::chrono::milliseconds(2);
constexpr auto kConfirmLimit = std::chrono::seconds(1);

bool range_is_inside(const TextRange& range, std::int64_t length) {
  return range.location >= 0 && range.length >= 0 && range.location <= length &&
         range.location + range.length <= length;
}

// Code points read on either side of the insertion: enough that a paste landing elsewhere or
// beside a selection it should have replaced changes what is read.
constexpr std::int64_t kStretchContext = 32;

// The stretch of `text` from code point `from` to `to` (each side widened by the context).
InsertionTarget::Stretch stretch_of(const Text16& text, std::int64_t from, std::int64_t to) {
  InsertionTarget::Stretch stretch;
  stretch.code_points = platform::code_points_in(text, static_cast<std::int64_t>(text.size()));
  const std::int64_t start = std::max<std::int64_t>(0, from - kStretchContext);
  const std::int64_t end = std::min(stretch.code_points, to + kStretchContext);
  stretch.range = {start, end - start};
  const auto first = platform::units_of_code_points(text, start);
  const auto last = platform::units_of_code_points(text, end);
  stretch.text =
      text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
  return stretch;
}

// Whether the field reads `stretch`: its length, then the text of the stretch.
bool reads(platform::AccessibleElement& field, const InsertionTarget::Stretch& stretch,
           std::optional<std::int64_t>& count) {
  auto counted = field.code_point_count();
  count = counted ? std::optional<std::int64_t>(*counted) : std::nullopt;
  if (!counted || *counted != stretch.code_points) return false;
  auto text = field.string_for_code_points(stretch.range);
  return text && *text == stretch.text;
}

// What the field shows besides its text, for the log of a paste that could not be confirmed:
// each read is a call into the application, paid only then and only when the measuring lines are
// asked for (a placeholder or a display value that differs from the text is what misleads the
// reads that confirm).
void describe_unconfirmed_field(InsertionTarget& target) {
  if (!timing_switch_on()) return;
  const auto& services = target.services;
  platform::AccessibleElement& field = *target.field;
  auto read = read_field_text(target, /*log_stages=*/false);
  if (!read) return;
  if (auto value = field.value()) {
    log_stage(services, "unconfirmed-display-length-difference", target.pid,
              static_cast<std::int64_t>(value->size()) - static_cast<std::int64_t>(read->size()));
  }
  if (auto placeholder = field.placeholder()) {
    log_stage(services, "unconfirmed-placeholder-present", target.pid,
              placeholder->empty() ? 0 : 1);
    if (!placeholder->empty()) {
      log_stage(services, "unconfirmed-placeholder-matches", target.pid, *placeholder == *read);
    }
  }
  auto selected = field.selected_text();
  log_stage(services, "unconfirmed-selected-text-length", target.pid,
            selected ? static_cast<std::int64_t>(selected->size()) : -1);
}

}  // namespace

bool prepare_expectation(InsertionTarget& target, const Text16& text) {
  const auto& services = target.services;
  target.before_stretch.reset();
  auto separate = [&](std::u16string_view before) {
    target.separated = needs_separating_space(before, text);
    target.inserted = (target.separated ? u" " : u"") + text;
  };
  separate({});
  if (!target_is_current(target)) return false;
  // Where the field's text cannot be read, only what we inserted there ourselves tells what
  // stands before the caret.
  auto unreadable = [&] {
    separate(remembered_text_before_caret(target).value_or(Text16()));
    return false;
  };

  auto read = read_field_text(target, /*log_stages=*/true);
  if (!read) return unreadable();
  platform::AccessibleElement& field = *target.field;

  auto range = logged_read(services, "selected-text-range", field.selected_text_range_in(*read));
  if (!range || !range_is_inside(*range, static_cast<std::int64_t>(read->size()))) {
    return unreadable();
  }
  log_stage(services, "prepare-empty-selection", target.pid,
            range->location == 0 && range->length == 0);

  auto location = static_cast<std::size_t>(range->location);
  auto length = static_cast<std::size_t>(range->length);
  separate(std::u16string_view(*read).substr(0, location));
  const Text16& inserted = target.inserted;
  target.expected = read->substr(0, location) + inserted + read->substr(location + length);

  const std::int64_t from = platform::code_points_in(*read, range->location);
  const std::int64_t to = platform::code_points_in(*read, range->location + range->length);
  target.before_stretch = stretch_of(*read, from, to);
  target.before_selection = {from, to - from};
  target.expected_stretch = stretch_of(
      *target.expected, from,
      from + platform::code_points_in(inserted, static_cast<std::int64_t>(inserted.size())));
  target.web_editor.reset();
  target.normalized_expected.reset();
  return true;
}

int confirm_insertion(InsertionTarget& target, bool after_paste) {
  const auto& services = target.services;
  Clock& clock = *services.clock;
  platform::AccessibleElement& field = *target.field;
  const Clock::Duration start = clock.now();
  bool unchanged = target.before_stretch.has_value();
  std::optional<std::int64_t> last_count;
  bool taken_logged = false;
  do {
    // A pasted text can be in the field only once the application has read it: the first look
    // waits for that read instead of a poll interval.
    if (after_paste && !paste_was_taken(target)) {
      sleep_on(clock, kReadPollInterval);
      continue;
    }
    // The application's own time to take the paste, apart from the reads after it.
    if (after_paste && !taken_logged) {
      taken_logged = true;
      log_stage(services, "paste-read", target.pid, 1);
    }
    if (!target_is_current(target)) {
      log_stage(services, "confirm-target-changed", target.pid, 0);
      return 2;
    }
    std::optional<std::int64_t> count;
    if (reads(field, target.expected_stretch, count)) {
      log_stage(services, "confirmed", target.pid, 1);
      return 1;
    }
    if (count) last_count = count;
    // Web editors store the text their own way: only the whole of it, normalised, can tell.
    if (!target.web_editor) {
      target.web_editor = is_in_web_area(services, target.field);
      if (*target.web_editor) target.normalized_expected = normalize_editor_text(*target.expected);
    }
    if (*target.web_editor && target.normalized_expected && !target.normalized_expected->empty()) {
      auto read = read_field_text(target, /*log_stages=*/false);
      if (read && normalize_editor_text(*read) == *target.normalized_expected) {
        log_stage(services, "confirmed-editor-text", target.pid, 1);
        return 1;
      }
    }
    if (unchanged) {
      std::optional<std::int64_t> before_count;
      auto selection = field.selected_code_points();
      unchanged = reads(field, *target.before_stretch, before_count) && selection &&
                  *selection == target.before_selection;
    }
    sleep_on(clock, kPollInterval);
  } while (clock.now() - start < kConfirmLimit);

  if (last_count) {
    log_stage(services, "confirm-length-difference", target.pid,
              *last_count - target.expected_stretch.code_points);
  }
  log_stage(services, "confirm-timeout", target.pid, 0);
  describe_unconfirmed_field(target);
  if (unchanged && services.desktop->input_counters() == target.counters_before_paste) {
    log_stage(services, "paste-not-landed", target.pid, 0);
    return -1;
  }
  log_stage(services, "paste-result-unknown", target.pid, 0);
  return 2;
}

bool paste_was_taken(InsertionTarget& target) {
  return target.services.desktop->clipboard_reads_by(target.pid) != target.reads_before_paste;
}

int confirm_paste_taken(InsertionTarget& target) {
  const auto& services = target.services;
  Clock& clock = *services.clock;
  const Clock::Duration start = clock.now();
  do {
    if (paste_was_taken(target)) {
      log_stage(services, "confirmed-paste-taken", target.pid, 1);
      return 1;
    }
    sleep_on(clock, kReadPollInterval);
  } while (clock.now() - start < kConfirmLimit);
  log_stage(services, "confirm-timeout", target.pid, 0);
  log_stage(services, "paste-not-landed", target.pid, 0);
  return -1;
}

}  // namespace corvane::native
