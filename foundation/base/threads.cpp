#include "base/threads.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace corvane::threads {
namespace {

constexpr std::size_t kKernelNameLimit = 15;

std::atomic<std::uint64_t> g_next_number{1};

struct ThreadRecord {
  std::string name;
  std::uint64_t number = 0;
};

ThreadRecord& record() {
  thread_local ThreadRecord r;
  return r;
}

}  // namespace

std::string kernel_thread_name(std::string_view name) {
  if (name.size() <= kKernelNameLimit) return std::string(name);
  std::size_t end = kKernelNameLimit;
  // Back up over continuation bytes (10xxxxxx) so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

bool is_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

void set_current_thread_name(std::string_view name) {
  record().name = std::string(name);
  if (name.empty() || is_main_thread()) return;
  // The kernel name is informational; a failure to set it changes nothing we rely on.
  (void)pthread_setname_np(pthread_self(), kernel_thread_name(name).c_str());
}

const std::string& current_thread_name() { return record().name; }

std::uint64_t current_thread_number() {
  ThreadRecord& r = record();
  if (r.number == 0) r.number = g_next_number.fetch_add(1, std::memory_order_relaxed);
  return r.number;
}

}  // namespace corvane::threads
