/*
 * Routes dictated text to an own editor page or to the frontmost application in two phases.
 * capture_targets records where the focus is, and insert_dictated_text takes that record,
 * capturing first if there is none. Own pages are asked through an event and answer through the
 * shared pending reply; other applications get a clipboard paste, or a direct write when the
 * clipboard could not be written. Errors returned as unexpected come before any delivery; later
 * failures are reported in the outcome.
 */
#include "editor_insertion/router.hpp"

#include <utility>

#include "base/uuid.hpp"

namespace corvane::editor_insertion {

namespace {

constexpr auto kInsertionFailed = ErrorCode::insertion_failed;

// The text could not be inserted: leave it on the clipboard for the user to paste, unless it was
// meant for a password field, which must never be put there in the clear.
InsertionOutcome copy_for_user(const NativeInsertionApi& api, const NativeTargetSlot& slot,
                               std::string_view text, std::optional<SourceApplication> app) {
  if (slot.secure_field) return InsertionOutcome::failed(kInsertionFailed, std::move(app));
  if (copy_to_general_pasteboard(api, text)) {
    return InsertionOutcome::copied(kInsertionFailed, std::move(app));
  }
  return InsertionOutcome::failed(kInsertionFailed, std::move(app));
}

// Tries the paste first and goes on to the direct write only after not_written, so a text that may
// already have been pasted is not written a second time. The caller holds the native target lock,
// since the slot's target is used throughout.
InsertionOutcome deliver_to_application(const NativeInsertionApi& api, NativeTargetSlot& slot,
                                        std::string_view text, std::optional<std::string_view> html,
                                        SourceApplication app) {
  ZarqoInsertionTarget* target = slot.target;
  // With this, empty HTML counts as plain text below and still allows the direct write.
  if (html && html->empty()) html.reset();
  switch (write_for_paste(api, target, text, html)) {
    case PasteWrite::on_clipboard:
      switch (api.paste(target)) {
        case ZARQO_PASTE_CONFIRMED:
          api.restore(target);
          return InsertionOutcome::inserted(InsertionMethod::clipboard_paste, std::move(app));
        case ZARQO_PASTE_UNCONFIRMED:
          return InsertionOutcome::unverified(std::move(app));
        case ZARQO_PASTE_TARGET_CHANGED:
          api.restore(target);
          return InsertionOutcome::failed(kInsertionFailed, std::move(app));
        default:
          // The engine dropped its backup: the clipboard keeps the dictated text.
          return InsertionOutcome::copied(kInsertionFailed, std::move(app));
      }
    case PasteWrite::busy:
      return InsertionOutcome::failed(ErrorCode::busy, std::move(app));
    case PasteWrite::backup_unavailable:
      return InsertionOutcome::failed(ErrorCode::clipboard_backup_unavailable, std::move(app));
    case PasteWrite::target_changed:
    case PasteWrite::clipboard_changed:
      return InsertionOutcome::failed(kInsertionFailed, std::move(app));
    case PasteWrite::not_written:
      break;
  }
  // The clipboard could not be written. Rich text is never written directly: the user gets it
  // as plain text to paste.
  if (html || text.find('\0') != std::string_view::npos) {
    return copy_for_user(api, slot, text, std::move(app));
  }
  switch (api.direct(target, std::string(text).c_str())) {
    case ZARQO_DIRECT_CONFIRMED:
      return InsertionOutcome::inserted(InsertionMethod::accessibility, std::move(app));
    case ZARQO_DIRECT_FAILED:
    case ZARQO_DIRECT_TARGET_CHANGED:
      return InsertionOutcome::failed(kInsertionFailed, std::move(app));
    default:
      return copy_for_user(api, slot, text, std::move(app));
  }
}

}  // namespace

// Gives a label when an own window has the focus, an empty optional when none has, and an error
// when a window could not answer. The answers are read in window order, so a focused window wins
// over an unknown one after it, but not over one before it.
expected<std::optional<std::string>, ErrorCode> own_editor_target(InsertionHost& host) {
  const std::vector<WindowFocus> focus = host.windows_focus(kOwnEditorWindows);
  for (std::size_t i = 0; i < focus.size(); ++i) {
    switch (focus[i]) {
      case WindowFocus::focused:
        return std::optional<std::string>(std::string(kOwnEditorWindows[i]));
      case WindowFocus::unknown:
        return unexpected(kInsertionFailed);
      case WindowFocus::absent:
      case WindowFocus::unfocused:
        break;
    }
  }
  return std::optional<std::string>();
}

bool emit_editor_request(InsertionHost& host, std::string_view label,
                         const LocalDictationRequest& request) {
  return host.emit_editor_request(label, request);
}

// Registers the pending reply, sends the request and waits for the page. A refusal and a request
// that never went out both give failed; no_answer means it was sent and no reply was received.
EditorAnswer request_editor_insertion(InsertionHost& host, EditorReplies& replies,
                                      std::string_view label,
                                      const LocalDictationRequest& request) {
  // Asked again although the caller knew the label, because the focus may have moved since the
  // capture.
  auto focused = own_editor_target(host);
  if (!focused || *focused != std::optional<std::string>(std::string(label))) {
    return EditorAnswer::failed;
  }
  auto [sender, receiver] = oneshot::channel<bool>();
  {
    // The entry must be in place before the event goes out, or a quick reply would find nothing to
    // match. The lock is let go before the wait so that the reply can take it.
    auto pending = replies.pending.lock();
    if (!pending || (*pending)->has_value()) return EditorAnswer::failed;
    **pending = PendingEditorReply{std::move(sender), std::string(label), request.request_id};
  }
  auto clear_own_entry = [&] {
    if (auto pending = replies.pending.lock()) {
      // The id is compared because the slot may by now be empty or hold another thread's request,
      // which must stay.
      if (**pending && (**pending)->request_id == request.request_id) (*pending)->reset();
    }
  };
  if (!emit_editor_request(host, label, request)) {
    clear_own_entry();
    return EditorAnswer::failed;
  }
  auto reply = oneshot::recv_within_two_seconds(receiver, host.clock());
  // A late reply then finds nothing and is refused.
  clear_own_entry();
  if (!reply) return EditorAnswer::no_answer;
  return *reply ? EditorAnswer::accepted : EditorAnswer::failed;
}

// Resets the capture first and sets it last, so an error on the way leaves it not_captured and the
// next insertion captures afresh. The locks are taken one at a time, and none is held while an own
// page is asked.
expected<void, ErrorCode> capture_targets(InsertionContext& context) {
  {
    PoisonableLock held(context.capture_lock);
    if (!held) return unexpected(kInsertionFailed);
    context.capture_state = InsertionCapture{};
  }
  auto own = own_editor_target(context.host);
  if (!own) return unexpected(own.error());

  if (*own) {
    context.own_editor_capture.store(true);
    // The later insert sends this same target_id, by which the page finds its remembered caret;
    // the request id serves this one exchange.
    std::string target_id = uuid::new_v7();
    std::string request_id = uuid::new_v7();
    if (!context.replies) return unexpected(kInsertionFailed);
    EditorAnswer answer =
        request_editor_insertion(context.host, *context.replies, **own,
                                 LocalDictationRequest::capture(std::move(request_id), target_id));
    if (answer != EditorAnswer::accepted) return unexpected(kInsertionFailed);
    PoisonableLock held(context.capture_lock);
    if (!held) return unexpected(kInsertionFailed);
    context.capture_state = InsertionCapture{InsertionCapture::Kind::own_editor, std::move(**own),
                                             std::move(target_id)};
    return {};
  }

  context.own_editor_capture.store(false);
  std::optional<FrontmostApplication> frontmost;
  {
    // The call below releases the previous target, so no delivery may be using the slot meanwhile.
    PoisonableLock held(context.native_target_lock);
    if (!held) return unexpected(kInsertionFailed);
    frontmost = frontmost_application(context.native, context.native_target_slot);
  }
  ZarqoCorrectionObserver* observer =
      frontmost ? context.native.observer_capture(frontmost->pid) : nullptr;
  ZarqoCorrectionObserver* replaced = nullptr;
  {
    GuardedObserver& captured = context.observer_slot;
    PoisonableLock held(captured.lock);
    if (!held) {
      // No slot has taken over the new handle yet, so it must be cancelled here or it would be
      // lost.
      if (observer) context.native.observer_cancel(observer);
      return unexpected(kInsertionFailed);
    }
    replaced = captured.value.target;
    captured.value = ObserverSlot{observer != nullptr, observer};
  }
  if (replaced) context.native.observer_cancel(replaced);
  {
    PoisonableLock held(context.frontmost_lock);
    if (!held) return unexpected(kInsertionFailed);
    // Filled without an application differs from unfilled: the insertion then copies the text for
    // the user instead of capturing again.
    context.frontmost_slot = FrontmostSlot{true, std::move(frontmost)};
  }
  PoisonableLock held(context.capture_lock);
  if (!held) return unexpected(kInsertionFailed);
  context.capture_state.kind = InsertionCapture::Kind::external;
  return {};
}

expected<InsertionOutcome, ErrorCode> insert_dictated_text(InsertionContext& context,
                                                           std::string_view text,
                                                           std::optional<std::string_view> html) {
  auto take_capture = [&]() -> expected<InsertionCapture, ErrorCode> {
    PoisonableLock held(context.capture_lock);
    if (!held) return unexpected(kInsertionFailed);
    // Taking the capture leaves not_captured behind, so one capture serves one insertion and a
    // retry captures anew.
    return std::exchange(context.capture_state, InsertionCapture{});
  };
  auto capture = take_capture();
  if (!capture) return unexpected(capture.error());
  if (capture->kind == InsertionCapture::Kind::not_captured) {
    // insert_text, the tray's paste and retries: capture where the focus is now.
    if (auto captured = capture_targets(context); !captured) return unexpected(captured.error());
    capture = take_capture();
    if (!capture) return unexpected(capture.error());
    // Another thread may have taken the fresh capture between the two locks.
    if (capture->kind == InsertionCapture::Kind::not_captured) return unexpected(kInsertionFailed);
  }

  if (capture->kind == InsertionCapture::Kind::own_editor) {
    SourceApplication own{std::string(kOwnApplicationName), context.host.bundle_identifier()};
    if (!context.replies) return InsertionOutcome::failed(kInsertionFailed, own);
    auto request =
        LocalDictationRequest::insert(uuid::new_v7(), capture->target_id, std::string(text));
    switch (
        request_editor_insertion(context.host, *context.replies, capture->window_label, request)) {
      case EditorAnswer::accepted:
        return InsertionOutcome::inserted(InsertionMethod::internal_editor, own);
      case EditorAnswer::failed:
        return InsertionOutcome::failed(kInsertionFailed, own);
      // The page may have inserted the text without its answer arriving in time, so this is not
      // reported as failed.
      case EditorAnswer::no_answer:
        return InsertionOutcome::unverified(own);
    }
  }

  // The text was captured for another application: the focus must not have moved to one of ours.
  auto own = own_editor_target(context.host);
  if (!own) return unexpected(own.error());
  if (*own) {
    // The observed field will not receive this text, so neither observer is left running.
    context.cancel_observers();
    return unexpected(kInsertionFailed);
  }
  FrontmostSlot frontmost;
  {
    PoisonableLock held(context.frontmost_lock);
    if (!held) return unexpected(kInsertionFailed);
    frontmost = std::exchange(context.frontmost_slot, FrontmostSlot{});
  }
  // Held to the end of the function, so the target cannot be released or replaced during the
  // delivery or while separated is asked about it.
  PoisonableLock held(context.native_target_lock);
  if (!held) return unexpected(kInsertionFailed);
  NativeTargetSlot& slot = context.native_target_slot;
  // Can happen when another insertion took the record first. Application and target are then
  // captured together, so that they belong to each other.
  if (!frontmost.filled) {
    frontmost = FrontmostSlot{true, frontmost_application(context.native, slot)};
  }
  InsertionOutcome outcome;
  if (!frontmost.application) {
    outcome = copy_for_user(context.native, slot, text, std::nullopt);
  } else {
    SourceApplication app{frontmost.application->name, frontmost.application->bundle_id};
    outcome = deliver_to_application(context.native, slot, text, html, std::move(app));
  }
  // The correction observer must not watch a field that did not receive the text, and must see
  // what it received: a separating space belongs to the inserted text.
  GuardedObserver& captured = context.observer_slot;
  if (outcome.status != InsertionStatus::inserted) {
    // An unverified outcome ends up here too: only a confirmed insertion keeps the captured
    // observer.
    context.cancel_observer(captured);
  } else if (PoisonableLock observed(captured.lock); observed) {
    captured.value.separated = slot.target && context.native.separated(slot.target) == 1;
  }
  return outcome;
}

// The context shares the host's replies, so requests from separate contexts still compete for the
// one pending slot.
expected<std::unique_ptr<InsertionContext>, ErrorCode> insertion_context(InsertionHost& host) {
  auto replies = host.editor_replies();
  if (!replies) return unexpected(kInsertionFailed);
  return std::make_unique<InsertionContext>(host, std::move(replies));
}

// A fresh context has no capture, so the text goes where the focus is now. Any error becomes a
// failed outcome with insertion_failed, and the context's destructor gives up the handles captured
// for this call.
InsertionOutcome insert_text(InsertionHost& host, std::string_view text) {
  auto failed = InsertionOutcome::failed(kInsertionFailed, std::nullopt);
  auto context = insertion_context(host);
  if (!context) return failed;
  auto outcome = insert_dictated_text(**context, text, std::nullopt);
  return outcome ? std::move(*outcome) : failed;
}

expected<void, ErrorCode> copy_to_clipboard(InsertionContext& context, std::string_view text) {
  // Keeps this copy from landing in the middle of a delivery that uses the same context.
  PoisonableLock held(context.native_target_lock);
  if (!held || !copy_to_general_pasteboard(context.native, text)) {
    return unexpected(kInsertionFailed);
  }
  return {};
}

InsertionOutcome insert_text_command(app_context::AppHandle& app, std::string_view text) {
  return insert_text(app.insertion_host, text);
}

// The context serves only for its lock and native table; nothing is captured. Without the replies
// service the copy fails too.
expected<void, ErrorCode> copy_text(app_context::AppHandle& app, std::string_view text) {
  auto context = insertion_context(app.insertion_host);
  if (!context) return unexpected(context.error());
  return copy_to_clipboard(**context, text);
}

}  // namespace corvane::editor_insertion
