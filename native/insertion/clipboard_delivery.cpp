#include "insertion/clipboard_delivery.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "insertion/clipboard_backup.hpp"
#include "insertion/clipboard_slot.hpp"
#include "insertion/confirmation.hpp"
#include "insertion/insertion_log.hpp"
#include "insertion/last_insertion.hpp"
#include "insertion/paste_key.hpp"
#include "insertion/terminal_text.hpp"
#include "platform/utf16.hpp"
#include "zarqo/insertion.h"

namespace corvane::native {

namespace ct = platform::clipboard_type;
using platform::ClipboardItem;
using platform::ClipboardRepresentation;

namespace {

// The user's clipboard comes back this long after the keystroke when the paste could not be
// confirmed: long enough for a slow application to read the text.
constexpr auto kSettleDelay = std::chrono::milliseconds(500);

std::atomic<std::uint64_t> lease_counter{0};

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The primary selection through the clipboard's calls, so that its backup is taken as the
// clipboard's is, within the same limits.
class PrimaryAsClipboard final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  std::int64_t clipboard_change_count() override { return primary_change_count(); }
  platform::ClipboardListing clipboard_listing() override { return primary_listing(); }
  std::optional<std::vector<std::uint8_t>> clipboard_data(std::size_t item,
                                                          std::string_view type) override {
    return primary_data(item, type);
  }
};

// Puts the user's primary selection back, unless someone selected something after our write
// (their new selection stays). Under the mutation lock.
void give_primary_back(InsertionTarget& target) {
  platform::Desktop& desktop = *target.services.desktop;
  if (target.saved_primary && desktop.primary_change_count() == target.primary_change_count) {
    desktop.replace_primary(*target.saved_primary);
  }
  target.saved_primary.reset();
}

// Puts what the write put on the clipboard on the primary selection too, for a keystroke that
// pastes from there, after a backup of the user's selection taken like the clipboard's. False,
// with the selection as the user left it, when that backup cannot be taken faithfully, the user
// selects something meanwhile, or the write fails.
bool take_primary(InsertionTarget& target) {
  const auto& services = target.services;
  platform::Desktop& desktop = *services.desktop;
  const std::int64_t noted = desktop.primary_change_count();
  PrimaryAsClipboard primary(desktop);
  auto backup = backup_clipboard(primary);
  if (!backup) {
    log_stage(services, "primary-backup-unavailable", target.pid,
              static_cast<std::int32_t>(backup.error()));
    return false;
  }
  MutexLock lock(clipboard_mutation_lock());
  if (desktop.primary_change_count() != noted) {
    log_stage(services, "primary-changed", target.pid, 0);
    return false;
  }
  target.saved_primary = std::move(*backup);
  const bool written = desktop.replace_primary({target.written});
  target.primary_change_count = desktop.primary_change_count();
  log_stage(services, "primary-write", target.pid, written);
  if (!written) give_primary_back(target);
  return written;
}

// Drops the backup and gives the slot back: the clipboard keeps what stands on it, for the user
// to paste. The primary selection is the user's again.
void abandon(InsertionTarget& target) {
  {
    MutexLock lock(clipboard_mutation_lock());
    target.saved.reset();
    give_primary_back(target);
  }
  release_clipboard_slot(target);
}

}  // namespace

ClipboardItem insertion_item(std::string_view text, std::optional<std::string_view> html,
                             bool separated) {
  const std::string space = separated ? " " : "";
  ClipboardItem item;
  item.representations.push_back(
      {std::string(ct::plain_text), bytes_of(space + std::string(text))});
  if (html)
    item.representations.push_back({std::string(ct::html), bytes_of(space + std::string(*html))});
  for (auto marker : {ct::transient_marker, ct::auto_generated_marker, ct::concealed_marker}) {
    item.representations.push_back({std::string(marker), {}});
  }
  return item;
}

bool copy_items(platform::Desktop& desktop, const std::vector<ClipboardItem>& items) {
  MutexLock lock(clipboard_mutation_lock());
  return desktop.replace_clipboard(items);
}

std::int32_t write_for_paste(const std::shared_ptr<InsertionTarget>& target_ptr,
                             std::string_view text, std::optional<std::string_view> html) {
  InsertionTarget& target = *target_ptr;
  const auto& services = target.services;
  platform::Desktop& desktop = *services.desktop;
  auto text16 = platform::utf16_from_utf8(text);
  if (!text16) return ZARQO_WRITE_NOT_WRITTEN;
  if (html && !platform::utf16_from_utf8(*html)) return ZARQO_WRITE_NOT_WRITTEN;
  // A terminal reads plain text only, and takes it as keys.
  const platform::Text16 delivered = text_for_field(target.role, *text16);
  if (takes_text_as_keys(target.role)) html.reset();

  target.focus_verified_at.reset();
  if (!target_is_current(target)) {
    log_stage(services, "clipboard-target-unavailable", target.pid, 0);
    return ZARQO_WRITE_TARGET_CHANGED;
  }
  if (!acquire_clipboard_slot(target, *services.clock)) {
    log_stage(services, "clipboard-delivery-busy", target.pid, 0);
    return ZARQO_WRITE_BUSY;
  }
  target.clipboard_lease.store(lease_counter.fetch_add(1) + 1);
  target.paste_posted_at = Clock::Duration(0);
  target.clipboard_settlement_scheduled.store(false);

  std::int32_t result = ZARQO_WRITE_TARGET_CHANGED;
  bool write_failed = false;
  if (target_is_current(target)) {
    target.expected.reset();
    target.normalized_expected.reset();
    target.web_editor.reset();
    log_stage(services, "paste-can-confirm", target.pid, prepare_expectation(target, delivered));

    const std::int64_t noted = desktop.clipboard_change_count();
    auto backup = backup_clipboard(desktop);
    if (!backup) {
      if (desktop.clipboard_change_count() == noted) {
        log_stage(services, "clipboard-backup-unavailable", target.pid,
                  static_cast<std::int32_t>(backup.error()));
        result = ZARQO_WRITE_BACKUP_UNAVAILABLE;
      } else {
        result = ZARQO_WRITE_CLIPBOARD_CHANGED;
      }
    } else {
      ClipboardItem item =
          insertion_item(platform::utf8_from_utf16(delivered), html, target.separated);
      MutexLock lock(clipboard_mutation_lock());
      target.saved = std::move(*backup);
      bool current = target_is_current(target);
      if (current && desktop.clipboard_change_count() == noted) {
        target.written = item;
        bool written = desktop.replace_clipboard({item});
        // Noted even after a failed write: the clear has happened, and the restore below must
        // recognise the clipboard as still ours to put the user's content back.
        target.change_count = desktop.clipboard_change_count();
        log_stage(services, "clipboard-write", target.pid, written);
        if (written) {
          result = ZARQO_WRITE_ON_CLIPBOARD;
        } else {
          write_failed = true;
        }
      } else {
        target.saved.reset();
        result = current ? ZARQO_WRITE_CLIPBOARD_CHANGED : ZARQO_WRITE_TARGET_CHANGED;
      }
    }
  }

  if (result == ZARQO_WRITE_ON_CLIPBOARD) return result;
  if (write_failed) {
    restore_clipboard(target_ptr, std::nullopt);
    return ZARQO_WRITE_NOT_WRITTEN;
  }
  abandon(target);
  return result;
}

std::int32_t paste(const std::shared_ptr<InsertionTarget>& target_ptr) {
  InsertionTarget& target = *target_ptr;
  const auto& services = target.services;
  platform::Desktop& desktop = *services.desktop;
  Clock& clock = *services.clock;
  if (!target_is_current(target)) {
    log_stage(services, "paste-target-changed", target.pid, 0);
    return ZARQO_PASTE_TARGET_CHANGED;
  }
  bool replaced;
  {
    MutexLock lock(clipboard_mutation_lock());
    replaced = desktop.clipboard_change_count() != target.change_count;
  }
  if (replaced) {
    // Someone else's content stands on the clipboard now: pasting it would insert the wrong
    // text, and the dictated text is no longer there for the user either.
    log_stage(services, "paste-clipboard-changed", target.pid, 0);
    abandon(target);
    return ZARQO_PASTE_NOT_POSTED;
  }
  auto keystroke = desktop.create_paste_keystroke(paste_key_code(desktop), target.role);
  if (!keystroke) {
    abandon(target);
    return ZARQO_PASTE_NOT_POSTED;
  }
  target.counters_before_paste = desktop.input_counters();
  // Counted before the keystroke's own selection change: a read of the primary selection by the
  // application is as much its paste as a read of the clipboard.
  target.reads_before_paste = desktop.clipboard_reads_by(target.pid);
  if (keystroke->pastes_primary() && !take_primary(target)) {
    abandon(target);
    return ZARQO_PASTE_NOT_POSTED;
  }
  if (note_panel_has_focus(services)) return ZARQO_PASTE_TARGET_CHANGED;

  target.paste_posted_at = clock.now();
  if (!keystroke->post_to(target.pid)) {
    log_stage(services, "paste-not-posted", target.pid, 0);
    abandon(target);
    return ZARQO_PASTE_NOT_POSTED;
  }
  log_stage(services, "paste-posted", target.pid, 1);

  int confirmed = target.expected ? confirm_insertion(target, /*after_paste=*/true)
                                  : confirm_paste_taken(target);
  if (confirmed == 2 && !paste_was_taken(target)) {
    // Nothing took the text: it did not land, whatever else happened meanwhile, and it stays on
    // the clipboard for the user instead of being replaced by the restore.
    log_stage(services, "paste-not-taken", target.pid, 0);
    confirmed = ZARQO_PASTE_NOT_LANDED;
  }
  if (confirmed == 1) {
    remember_insertion(target, target.inserted);
    return ZARQO_PASTE_CONFIRMED;
  }
  forget_insertion();
  if (confirmed != 2) {
    abandon(target);
    return confirmed;
  }

  target.clipboard_settlement_scheduled.store(true);
  const std::uint64_t lease = target.clipboard_lease.load();
  auto delay = std::max<Clock::Duration>(target.paste_posted_at + kSettleDelay - clock.now(),
                                         Clock::Duration(0));
  services.background->run_after(delay,
                                 [target_ptr, lease] { restore_clipboard(target_ptr, lease); });
  return ZARQO_PASTE_UNCONFIRMED;
}

void restore_clipboard(const std::shared_ptr<InsertionTarget>& target_ptr,
                       std::optional<std::uint64_t> lease) {
  InsertionTarget& target = *target_ptr;
  if (lease) {
    std::uint64_t expected_lease = *lease;
    if (!target.clipboard_lease.compare_exchange_strong(expected_lease, 0)) return;
  } else {
    std::uint64_t current = target.clipboard_lease.load();
    if (!target.clipboard_lease.compare_exchange_strong(current, 0)) return;
    if (current == 0 && target.clipboard_slot_owned.load()) return;
  }
  platform::Desktop& desktop = *target.services.desktop;
  {
    MutexLock lock(clipboard_mutation_lock());
    if (target.saved && desktop.clipboard_change_count() == target.change_count) {
      desktop.replace_clipboard(*target.saved);
    }
    target.saved.reset();
    give_primary_back(target);
    target.clipboard_settlement_scheduled.store(false);
  }
  release_clipboard_slot(target);
}

void restore_before_release(const std::shared_ptr<InsertionTarget>& target) {
  if (target->clipboard_slot_owned.load() && !target->clipboard_settlement_scheduled.load()) {
    restore_clipboard(target, std::nullopt);
  }
}

}  // namespace corvane::native
