// The application's managed services: the long-lived services that setup creates once, shared
// for the life of the process and looked up by their type.
//
// At most one instance per type is held. Making a second instance of a type managed keeps the one
// already held and drops the new one, so a lookup always answers the first. Nothing is ever
// removed or replaced. Commands, event emitters, menu handlers and background jobs reach a
// service through a lookup (or through a shared reference they were given at setup); holding a
// reference locks nothing, each service guards its own state.
//
// Any type works, also one that is only declared where the lookup is written; a const-qualified
// type is the same service as its plain type. All functions are
// safe to call from any thread; the registry's lock is held only for the map operation itself.
// At the very end of a run `release_all` lets the services go, while what they refer to (the
// emitter, the shell) still exists. Not copyable.
#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/mutex.hpp"

namespace corvane::app_context {

class ManagedServices {
 public:
  ManagedServices() = default;
  ManagedServices(const ManagedServices&) = delete;
  ManagedServices& operator=(const ManagedServices&) = delete;

  // Holds `service` as the instance of T unless one is already held. True when it was stored;
  // false when the held one was kept (the new one is dropped by the caller's last reference).
  template <class T>
  bool manage(std::shared_ptr<T> service) {
    MutexLock lock(mu_);
    const void* k = key<std::remove_cv_t<T>>();
    bool stored = services_.try_emplace(k, std::move(service)).second;
    if (stored) order_.push_back(k);
    return stored;
  }

  // Drops the registry's reference to every instance, the latest made managed first. For the end
  // of the run, once the loop and the runtime have stopped, so that no command or job still
  // needs them; lookups answer nullptr afterwards. The instances are let go without the lock
  // held, so a thread that a service ends on the way may still look one up.
  void release_all() {
    std::unordered_map<const void*, std::shared_ptr<void>> services;
    std::vector<const void*> order;
    {
      MutexLock lock(mu_);
      services.swap(services_);
      order.swap(order_);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) services.erase(*it);
  }

  // The instance of T, or nullptr when none has been made managed (yet).
  template <class T>
  std::shared_ptr<T> try_get() const {
    MutexLock lock(mu_);
    auto it = services_.find(key<std::remove_cv_t<T>>());
    if (it == services_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  // One distinct address per service type; unlike typeid it needs no complete type.
  template <class T>
  static const void* key() {
    static char tag;
    return &tag;
  }

  mutable Mutex mu_;
  std::unordered_map<const void*, std::shared_ptr<void>> services_ GUARDED_BY(mu_);
  std::vector<const void*> order_ GUARDED_BY(mu_);  // in the order the instances were stored
};

}  // namespace corvane::app_context
