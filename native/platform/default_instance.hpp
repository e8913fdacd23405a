// The process-wide implementation of one platform facility.
//
// Flat C functions of the native layer and the core's system services reach the platform through
// the implementation installed here: the Linux one, made on first use, unless the application
// (simulated mode) or a test installed another. Installing replaces the instance for later
// calls; a call already running keeps the instance it took. Safe to use from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace corvane::platform {

template <class T>
class DefaultInstance {
 public:
  explicit DefaultInstance(std::function<std::shared_ptr<T>()> make) : make_(std::move(make)) {}
  DefaultInstance(const DefaultInstance&) = delete;
  DefaultInstance& operator=(const DefaultInstance&) = delete;

  // The installed instance, making the default one on first use. Never null.
  std::shared_ptr<T> get() {
    std::lock_guard lock(mutex_);
    if (!instance_) instance_ = make_();
    return instance_;
  }

  // Installs `instance` for later calls; null brings the default back on the next get().
  void set(std::shared_ptr<T> instance) {
    std::lock_guard lock(mutex_);
    instance_ = std::move(instance);
  }

 private:
  std::mutex mutex_;
  std::function<std::shared_ptr<T>()> make_;
  std::shared_ptr<T> instance_;
};

}  // namespace corvane::platform
