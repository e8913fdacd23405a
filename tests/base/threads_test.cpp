/*
 * Pins down thread naming and identity: the full name is kept on the program's side while the
 * kernel holds a prefix of at most 15 bytes, and threads get distinct numbers. The kernel's side
 * is read back through /proc, so these tests need Linux. Results reach the test body through
 * captured references, which are read only after the thread has been joined.
 */
#include "base/threads.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace corvane::threads {
namespace {

// getline drops the newline that ends comm. A task that has gone gives an empty string, since the
// open fails.
std::string kernel_name_of_task(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(Threads, KernelGetsAFifteenBytePrefixOnWholeCharacters) {
  EXPECT_EQ(kernel_thread_name("corvane-audio"), "corvane-audio");
  EXPECT_EQ(kernel_thread_name("velloth-function-key-tap"), "velloth-functio");
  EXPECT_EQ(kernel_thread_name("123456789012345"), "123456789012345");
  // "é" takes bytes 15 and 16: it is dropped whole.
  EXPECT_EQ(kernel_thread_name("abcdefghijklmn\xc3\xa9xyz"), "abcdefghijklmn");
}

TEST(Threads, FullNameInOurRecordPrefixInTheKernel) {
  std::string full, kernel;
  auto t = start_named_thread("zarqo-meeting-chunks", [&] {
    full = current_thread_name();
    // Read from inside the thread, because its /proc entry disappears once it exits.
    kernel = kernel_name_of_task(::syscall(SYS_gettid));
  });
  t.join();
  EXPECT_EQ(full, "zarqo-meeting-chunks");
  EXPECT_EQ(kernel, "zarqo-meeting-c");
}

TEST(Threads, NamedThreadGetsItsStopTokenAndArguments) {
  int got = 0;
  bool stop_possible = false;
  {
    auto t = start_named_thread(
        "worker",
        [&](std::stop_token token, int v) {
          stop_possible = token.stop_possible();
          got = v;
        },
        41);
  }
  EXPECT_TRUE(stop_possible);
  EXPECT_EQ(got, 41);
}

TEST(Threads, MainThreadIsNamedOnlyInOurRecord) {
  ASSERT_TRUE(is_main_thread());
  // On Linux the main thread's task id equals the process id, so getpid picks out its comm.
  std::string process_before = kernel_name_of_task(::getpid());
  set_current_thread_name("main");
  EXPECT_EQ(current_thread_name(), "main");
  EXPECT_EQ(kernel_name_of_task(::getpid()), process_before);
  bool other_is_main = true;
  std::jthread([&] { other_is_main = is_main_thread(); }).join();
  EXPECT_FALSE(other_is_main);
}

TEST(Threads, NumbersAreUniqueAndStablePerThread) {
  std::uint64_t mine = current_thread_number();
  EXPECT_GE(mine, 1u);
  EXPECT_EQ(current_thread_number(), mine);
  std::vector<std::uint64_t> numbers(8);
  {
    std::vector<std::jthread> ts;
    for (auto& n : numbers) ts.emplace_back([&n] { n = current_thread_number(); });
  }
  std::set<std::uint64_t> all(numbers.begin(), numbers.end());
  all.insert(mine);
  // Eight workers plus this thread; a repeated number would leave fewer than nine.
  EXPECT_EQ(all.size(), 9u);
}

}  // namespace
}  // namespace corvane::threads
