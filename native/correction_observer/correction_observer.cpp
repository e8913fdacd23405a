#include "correction_observer/correction_observer.hpp"

#include <chrono>
#include <utility>

#include "platform/utf16.hpp"

namespace corvane::native {

using platform::kAccessibilityMessagingTimeout;

namespace {

// The user's typing has settled when the field has not changed for this long.
constexpr auto kSettleDelay = std::chrono::milliseconds(500);
// ... unless the caret still stands at the end of a word of the edit, which the user may be in
// the middle of: people pause inside a word longer than the settle delay, and a report is made
// only once, so a half-typed word would be learned for good. The report then waits for the word
// to end (a space or punctuation typed, the caret moved away) or for this much stillness.
constexpr auto kWordStillness = std::chrono::seconds(3);
// Watching ends after this long whatever happens; changes do not extend it.
constexpr auto kWatchLimit = std::chrono::seconds(45);

}  // namespace

std::shared_ptr<CorrectionObserver> CorrectionObserver::capture(const platform::Platform& services,
                                                                std::int32_t pid) {
  // The same short time-out as the insertion engine's: an application that hangs must not hold
  // up the capture at the end of a dictation, nor the main thread later.
  auto focused = services.desktop->focused_element(pid, kAccessibilityMessagingTimeout);
  if (!focused || !*focused) return nullptr;
  std::shared_ptr<platform::AccessibleElement> element = std::move(*focused);
  element->set_messaging_timeout(kAccessibilityMessagingTimeout);
  auto role = element->role();
  if (role && *role == platform::ElementRole::secure_text_field) return nullptr;
  auto value = element->value();
  if (!value) return nullptr;
  auto range = element->selected_text_range_in(*value);
  if (!range || range->location < 0 || range->length < 0) return nullptr;
  return std::make_shared<CorrectionObserver>(services, pid, std::move(element), std::move(*value),
                                              *range);
}

CorrectionObserver::CorrectionObserver(platform::Platform services, std::int32_t pid,
                                       std::shared_ptr<platform::AccessibleElement> element,
                                       platform::Text16 before_value, platform::TextRange selection)
    : services_(std::move(services)),
      pid_(pid),
      element_(std::move(element)),
      before_value_(std::move(before_value)),
      selection_(selection) {}

CorrectionObserver::~CorrectionObserver() { cancel(); }

bool CorrectionObserver::is_still_focused() {
  auto focused = services_.desktop->focused_element(pid_, kAccessibilityMessagingTimeout);
  return focused && *focused && (*focused)->same_element(*element_);
}

bool CorrectionObserver::start(std::string inserted, std::string locale,
                               ZarqoCorrectionEditCallback callback,
                               ZarqoCorrectionReleaseCallback release, void* context) {
  if (cancelled_ || started_ || !callback || !release || inserted.empty()) return false;
  if (!is_still_focused()) return false;
  auto region = capture_region(before_value_, selection_);
  if (!region) return false;
  auto inserted16 = platform::utf16_from_utf8(inserted);
  if (!inserted16) return false;

  std::weak_ptr<CorrectionObserver> weak = weak_from_this();
  platform::ElementWatchHandler handler;
  handler.value_changed = [weak] {
    if (auto self = weak.lock()) self->value_changed();
  };
  handler.destroyed = [weak] {
    if (auto self = weak.lock()) self->cancel();
  };
  auto watch = services_.desktop->watch_element(pid_, element_, std::move(handler));
  if (!watch || !*watch) return false;

  watch_ = std::move(*watch);
  region_ = std::move(region);
  inserted_ = std::move(inserted);
  inserted16_ = std::move(*inserted16);
  locale_ = std::move(locale);
  callback_ = callback;
  release_ = release;
  context_ = context;
  started_ = true;
  limit_timer_ = services_.main_thread->start_timer(kWatchLimit, [weak] {
    if (auto self = weak.lock()) self->cancel();
  });
  return true;
}

void CorrectionObserver::value_changed() {
  if (cancelled_) return;
  schedule_settle(kSettleDelay, false);
}

void CorrectionObserver::schedule_settle(std::chrono::nanoseconds delay, bool word_may_be_done) {
  if (settle_timer_) services_.main_thread->cancel_timer(settle_timer_);
  std::weak_ptr<CorrectionObserver> weak = weak_from_this();
  settle_timer_ = services_.main_thread->start_timer(delay, [weak, word_may_be_done] {
    if (auto self = weak.lock()) self->settle(word_may_be_done);
  });
}

void CorrectionObserver::settle(bool word_may_be_done) {
  settle_timer_ = 0;
  if (cancelled_) return;
  if (!is_still_focused()) {
    cancel();
    return;
  }
  auto value = element_->value();
  if (!value) return;
  auto edited = find_edited_region(*region_, *value, inserted16_);
  if (!edited || edited->text == inserted16_) return;
  if (!word_may_be_done) {
    // A caret that cannot be read is no sign that the word is done.
    auto caret = element_->selected_text_range();
    if (!caret || caret_in_word_of(*value, *edited, *caret)) {
      schedule_settle(kWordStillness - kSettleDelay, true);
      return;
    }
  }
  std::string edited8 = platform::utf8_from_utf16(edited->text);
  callback_(inserted_.c_str(), edited8.c_str(), locale_.c_str(), context_);
  cancel();
}

void CorrectionObserver::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  platform::MainThread* main = services_.main_thread.get();
  if (settle_timer_ && main) main->cancel_timer(settle_timer_);
  if (limit_timer_ && main) main->cancel_timer(limit_timer_);
  settle_timer_ = 0;
  limit_timer_ = 0;
  watch_.reset();
  if (context_ && release_) {
    void* context = std::exchange(context_, nullptr);
    release_(context);
  }
}

}  // namespace corvane::native
