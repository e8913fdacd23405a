// Thread names and thread numbers.
//
// A thread's name is kept in full in our own per-thread record, which is what the rest of the
// application reads. The kernel gets the longest prefix of at most 15 bytes that ends on a whole
// UTF-8 character (Linux's limit), so tools like ps and gdb still show something close. The main
// thread is never renamed in the kernel: on Linux its name is the process name, so naming it
// "main" would rename the whole process; its name lives in our record only.
//
// Every thread also gets a number, 1, 2, 3, ... in the order in which threads first ask for one,
// never reused for the life of the process. All functions are safe to call from any thread and
// act on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace corvane::threads {

// Names the calling thread (see above). An empty name clears our record.
void set_current_thread_name(std::string_view name);
// The calling thread's full name, or an empty text when it was never named.
const std::string& current_thread_name();
// The calling thread's process-unique number (at least 1).
std::uint64_t current_thread_number();
// True on the process's main thread.
bool is_main_thread();
// The kernel form of a name: its longest prefix of at most 15 bytes ending on a whole character.
std::string kernel_thread_name(std::string_view name);

// Starts a std::jthread that names itself `name` before running `body(args...)`; an empty name
// leaves the thread unnamed. Like std::jthread, a body whose first parameter is a
// std::stop_token receives the thread's token. A thread that must outlive its starter is detached
// from the handle this returns.
template <class F, class... A>
std::jthread start_named_thread(std::string name, F&& body, A&&... args) {
  return std::jthread(
      [name = std::move(name), body = std::forward<F>(body)](std::stop_token token,
                                                             auto&&... inner) mutable {
        set_current_thread_name(name);
        if constexpr (std::is_invocable_v<std::decay_t<F>&, std::stop_token, decltype(inner)...>) {
          std::invoke(body, std::move(token), std::forward<decltype(inner)>(inner)...);
        } else {
          std::invoke(body, std::forward<decltype(inner)>(inner)...);
        }
      },
      std::forward<A>(args)...);
}

}  // namespace corvane::threads
