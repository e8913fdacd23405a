#include "platform/wake_notice.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/logind_wake_notice.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<WakeNotice>& instance() {
  static DefaultInstance<WakeNotice> slot(
      []() -> std::shared_ptr<WakeNotice> { return std::make_shared<LogindWakeNotice>(); });
  return slot;
}

}  // namespace

WakeNotice::~WakeNotice() = default;

std::shared_ptr<WakeNotice> default_wake_notice() { return instance().get(); }

void set_default_wake_notice(std::shared_ptr<WakeNotice> notice) {
  instance().set(std::move(notice));
}

}  // namespace corvane::platform
