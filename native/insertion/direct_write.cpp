/*
 * Replaces the captured field's selection through accessibility, then reads the field back to
 * choose the status. The target is checked before the first read and again right before the write,
 * since the focus can move while the field is being read. The expectation has to be prepared
 * first, because it fills the text that is written and then confirmed.
 */
#include "insertion/direct_write.hpp"

#include "insertion/confirmation.hpp"
#include "insertion/field_text.hpp"
#include "insertion/insertion_log.hpp"
#include "insertion/last_insertion.hpp"
#include "insertion/terminal_text.hpp"
#include "platform/utf16.hpp"
#include "zarqo/insertion.h"

namespace corvane::native {

using platform::AccessStatus;

std::int32_t direct_write(InsertionTarget& target, std::string_view text) {
  const auto& services = target.services;
  // A refusal is reported as a changed target when the target has meanwhile stopped being current.
  auto not_possible = [&] {
    return target_is_current(target) ? ZARQO_DIRECT_NOT_POSSIBLE : ZARQO_DIRECT_TARGET_CHANGED;
  };
  target.focus_verified_at.reset();
  if (!target_is_current(target)) return ZARQO_DIRECT_TARGET_CHANGED;
  // Web pages take the attribute write without updating their own model of the text.
  if (is_in_web_area(services, target.field)) return not_possible();
  auto settable =
      logged_read(services, "selected-text-settable", target.field->selected_text_settable());
  if (!settable || !*settable) return not_possible();

  auto text16 = platform::utf16_from_utf8(text);
  if (!text16) return ZARQO_DIRECT_NOT_POSSIBLE;
  if (!prepare_expectation(target, text_for_field(target.role, *text16))) return not_possible();
  if (!target_is_current(target)) return ZARQO_DIRECT_TARGET_CHANGED;

  AccessStatus status = target.field->set_selected_text(target.inserted);
  log_stage(services, "direct-write", target.pid, static_cast<std::int32_t>(status));
  if (status == AccessStatus::success) {
    // Both -1 and 2 count as failure here, and the remembered insertion is dropped because the
    // text before the caret is no longer known.
    if (confirm_insertion(target, /*after_paste=*/false) == 1) {
      remember_insertion(target, target.inserted);
      return ZARQO_DIRECT_CONFIRMED;
    }
    forget_insertion();
    return ZARQO_DIRECT_FAILED;
  }
  if (status == AccessStatus::not_implemented || status == AccessStatus::unsupported) {
    return not_possible();
  }
  return ZARQO_DIRECT_FAILED;
}

}  // namespace corvane::native
