// The flat C functions of zarqo/correction_observer.h over CorrectionObserver.

#include <memory>
#include <string>

#include "correction_observer/correction_observer.hpp"
#include "correction_observer/term_test.hpp"
#include "platform/platform.hpp"
#include "platform/utf16.hpp"
#include "zarqo/correction_observer.h"

struct ZarqoCorrectionObserver {
  std::shared_ptr<corvane::native::CorrectionObserver> observer;
};

namespace {

bool is_utf8(const char* text) { return corvane::platform::utf16_from_utf8(text).has_value(); }

}  // namespace

extern "C" {

ZarqoCorrectionObserver* zarqo_correction_observer_capture(int32_t pid) {
  const auto& services = corvane::platform::installed_platform();
  if (!services.desktop || !services.main_thread) return nullptr;
  auto observer = corvane::native::CorrectionObserver::capture(services, pid);
  if (!observer) return nullptr;
  return new ZarqoCorrectionObserver{std::move(observer)};
}

uint8_t zarqo_correction_observer_start(ZarqoCorrectionObserver* handle, const char* inserted,
                                        const char* locale, ZarqoCorrectionEditCallback callback,
                                        ZarqoCorrectionReleaseCallback release, void* context) {
  if (!handle || !inserted || !locale || !is_utf8(inserted) || !is_utf8(locale)) return 0;
  auto& observer = *handle->observer;
  bool started = false;
  observer.services().main_thread->run_and_wait(
      [&] { started = observer.start(inserted, locale, callback, release, context); });
  return started ? 1 : 0;
}

void zarqo_correction_observer_cancel(ZarqoCorrectionObserver* handle) {
  if (!handle) return;
  auto& observer = *handle->observer;
  observer.services().main_thread->run_and_wait([&] { observer.cancel(); });
  delete handle;
}

uint8_t zarqo_correction_term_is_distinctive(const char* term, const char* language) {
  if (!term || !language || !*term || !*language || !is_utf8(term) || !is_utf8(language)) {
    return 0;
  }
  const auto& services = corvane::platform::installed_platform();
  if (!services.main_thread) return 0;
  bool distinctive = false;
  services.main_thread->run_and_wait([&] {
    distinctive =
        corvane::native::term_is_distinctive(term, language, services.spell_checker.get());
  });
  return distinctive ? 1 : 0;
}

}  // extern "C"
