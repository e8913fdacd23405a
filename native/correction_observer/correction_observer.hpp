// One watched text field: captured before an insertion, started after it, and reporting the
// user's edit of the inserted text at most once.
//
// Capture builds the observer on the calling thread; from start on, every member is touched on
// the main thread only (start, notifications, timers, cancel, the report). Cancelled is final.
// Observers are shared: the caller's handle owns one reference, timers and notifications hold
// weak ones, so that they never keep a cancelled observer alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "correction_observer/edited_region.hpp"
#include "platform/platform.hpp"
#include "zarqo/correction_observer.h"

namespace corvane::native {

class CorrectionObserver : public std::enable_shared_from_this<CorrectionObserver> {
 public:
  // The focused text field of `pid` with its value and selection; nullptr for a password field,
  // a field without a text value or a valid selection, or when nothing is focused.
  static std::shared_ptr<CorrectionObserver> capture(const platform::Platform& services,
                                                     std::int32_t pid);

  CorrectionObserver(platform::Platform services, std::int32_t pid,
                     std::shared_ptr<platform::AccessibleElement> element,
                     platform::Text16 before_value, platform::TextRange selection);
  ~CorrectionObserver();
  CorrectionObserver(const CorrectionObserver&) = delete;
  CorrectionObserver& operator=(const CorrectionObserver&) = delete;

  // On the main thread. True when watching has begun; the context then belongs to the observer.
  bool start(std::string inserted, std::string locale, ZarqoCorrectionEditCallback callback,
             ZarqoCorrectionReleaseCallback release, void* context);
  // On the main thread. Stops everything and releases the context if it is still held.
  void cancel();

  const platform::Platform& services() const { return services_; }

 private:
  bool is_still_focused();
  void value_changed();
  // The settle check after `delay`; with `word_may_be_done`, after the longer stillness that
  // ends a word the caret still stood in.
  void schedule_settle(std::chrono::nanoseconds delay, bool word_may_be_done);
  void settle(bool word_may_be_done);

  const platform::Platform services_;
  const std::int32_t pid_;
  const std::shared_ptr<platform::AccessibleElement> element_;
  const platform::Text16 before_value_;
  const platform::TextRange selection_;

  std::optional<CapturedRegion> region_;
  std::unique_ptr<platform::ElementWatch> watch_;
  platform::MainThread::TimerId settle_timer_ = 0;
  platform::MainThread::TimerId limit_timer_ = 0;
  std::string inserted_;
  platform::Text16 inserted16_;
  std::string locale_;
  ZarqoCorrectionEditCallback callback_ = nullptr;
  ZarqoCorrectionReleaseCallback release_ = nullptr;
  void* context_ = nullptr;
  bool started_ = false;
  bool cancelled_ = false;
};

}  // namespace corvane::native
