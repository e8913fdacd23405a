/*
 * Checks how a byte stream from a file descriptor is cut into line frames under a length limit.
 * Most cases send bytes through a pipe and collect what next() returns until it reports the end of
 * input, then compare the frames with an expected list. Other tests use a temporary file to
 * control where read blocks end, a directory to provoke a read error, and signals to interrupt a
 * blocked read. A result from next() has three outcomes: an error number, no frame at the end of
 * input, or a frame.
 */
#include "UltraProtocol/BoundedLineReader.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::worker {
namespace {

using Frame = BoundedLineReader::Frame;

Frame line(std::string bytes) { return Frame::line(std::move(bytes)); }
const Frame kOversized = Frame::oversized();

// Every frame of `input` (written by a second thread through a pipe), up to the end of input,
// and checks that the reader then stays at the end.
std::vector<Frame> read_all(const std::string& input, std::int64_t maximum) {
  // The second thread is needed because a pipe holds a limited amount: writing a million bytes
  // before the first read would block for good. Closing the write end is what lets the reader see
  // the end of input.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      // write may take only part of the buffer, so the loop goes on from the count already
      // written.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  BoundedLineReader reader(fds[0], maximum);
  std::vector<Frame> frames;
  for (;;) {
    auto frame = reader.next();
    EXPECT_TRUE(frame) << "read failed";
    // EXPECT_TRUE records a failure but does not return, so this test must keep a failed or empty
    // result from being dereferenced below.
    if (!frame || !*frame) break;
    frames.push_back(std::move(**frame));
  }
  auto again = reader.next();
  EXPECT_TRUE(again && !*again);
  writer.join();
  ::close(fds[0]);
  return frames;
}

TEST(BoundedLineReader, CutsInputIntoFrames) {
  const std::int64_t big = 200'000;  // several read blocks
  struct Case {
    const char* name;
    std::string input;
    std::int64_t maximum;
    std::vector<Frame> frames;
  } cases[] = {
      {"empty input", "", 5, {}},
      {"last line without a line feed", "a\nb", 5, {line("a"), line("b")}},
      {"a lone line feed", "\n", 5, {line("")}},
      {"empty lines between lines", "a\n\n\nb\n", 5, {line("a"), line(""), line(""), line("b")}},
      {"a carriage return stays", "ab\r\n", 5, {line("ab\r")}},
      {"a line of the largest length", "12345\n", 5, {line("12345")}},
      {"one byte longer", "123456\n", 5, {kOversized}},
      {"an over-long line, then a short one", "1234567890\nab\n", 5, {kOversized, line("ab")}},
      {"an over-long line at end of input", "1234567890", 5, {kOversized}},
      {"the largest line at end of input", "12345", 5, {line("12345")}},
      {"two over-long lines", "123456\n1234567\nx", 5, {kOversized, kOversized, line("x")}},
      {"largest line over several blocks",
       std::string(big, 'a') + "\nx",
       big,
       {line(std::string(big, 'a')), line("x")}},
      {"over-long by one over several blocks",
       std::string(big + 1, 'a') + "\nx\n",
       big,
       {kOversized, line("x")}},
      {"drained long before its line feed",
       std::string(5 * big, 'a') + "\nok\n",
       big,
       {kOversized, line("ok")}},
      {"drained to end of input", std::string(5 * big, 'a'), big, {kOversized}},
      {"long line after short ones",
       "s\n" + std::string(big, 'b') + "\nt",
       big,
       {line("s"), line(std::string(big, 'b')), line("t")}},
  };
  // Both sides of each limit are covered: with a maximum of 5, "12345" is a line and "123456" is
  // oversized. The line feed does not count towards the length, but a carriage return does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Frame> frames = read_all(c.input, c.maximum);
    ASSERT_EQ(frames.size(), c.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == c.frames[i]) << i;
  }
}

// An over-long last line whose final bytes arrive after the reader last dropped what it held:
// from a file the reads are whole blocks, so two blocks pass the limit and the third block's
// bytes are held when the input ends. They belong to the same line: one answer, no second one.
TEST(BoundedLineReader, AnOverLongLastLineIsOneFrameWhateverWasHeldAtItsEnd) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string input(2 * BoundedLineReader::blockBytes + 100, 'x');
  ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
  ASSERT_EQ(std::fflush(file), 0);
  // The reader uses the descriptor directly, so the buffered bytes must first be flushed and the
  // shared file offset set back to the start.
  ASSERT_EQ(::lseek(::fileno(file), 0, SEEK_SET), 0);
  BoundedLineReader reader(::fileno(file), 100'000);
  std::vector<Frame> frames;
  // The bound of four calls ends the test even if the reader keeps returning frames; the size
  // check then reports them.
  for (int i = 0; i < 4; ++i) {
    auto frame = reader.next();
    ASSERT_TRUE(frame) << "read failed";
    if (!*frame) break;
    frames.push_back(std::move(**frame));
  }
  std::fclose(file);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0] == kOversized);
}

TEST(BoundedLineReader, ReturnsManyLinesOfOneReadInOrder) {
  std::string input;
  std::vector<Frame> expected;
  for (int i = 0; i < 5000; ++i) {
    input += "line " + std::to_string(i) + "\n";
    expected.push_back(line("line " + std::to_string(i)));
  }
  EXPECT_TRUE(read_all(input, 64) == expected);
}

TEST(BoundedLineReader, ReportsAFailedReadWithItsErrorNumber) {
  // A directory can be opened read-only, but read on it fails with EISDIR, which gives a
  // predictable error without a broken descriptor.
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  BoundedLineReader reader(directory, 100);
  auto frame = reader.next();
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error(), EISDIR);
  ::close(directory);
}

// The handler is a plain function pointer without captures, so its counter has to live outside the
// test; it is atomic because the handler runs on the reading thread while the test thread polls
// it.
std::atomic<int> interruptions{0};
void count_interruption(int) { interruptions.fetch_add(1); }

TEST(BoundedLineReader, RepeatsAReadInterruptedBySignals) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = count_interruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the blocked read fails with EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Set when the reading thread leaves its loop, so that interrupt stops waiting if the reader
  // ends early.
  std::atomic<bool> done{false};
  std::optional<int> failure;
  std::vector<Frame> frames;
  std::thread reading([&] {
    BoundedLineReader reader(fds[0], 100);
    for (;;) {
      auto frame = reader.next();
      if (!frame) failure = frame.error();
      if (!frame || !*frame) break;
      frames.push_back(std::move(**frame));
    }
    done = true;
  });
  // Interrupt the blocked read a few times, then deliver a line in two pieces with more
  // interruptions in between, then end the input.
  auto interrupt = [&](int times) {
    // Counts handler runs, not signals sent, because pending signals of one kind merge. From a
    // count of 0, interrupt(3) sends until the counter reaches 3; the pause gives the thread time
    // to block in read again.
    const int target = interruptions.load() + times;
    while (interruptions.load() < target && !done) {
      ::pthread_kill(reading.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  interrupt(3);
  // These three bytes have no line feed, so the reader must keep them through the next
  // interruptions and join them with "lo" to make "hello".
  ASSERT_EQ(::write(fds[1], "hel", 3), 3);
  interrupt(3);
  ASSERT_EQ(::write(fds[1], "lo\nworld", 8), 8);
  interrupt(3);
  ::close(fds[1]);
  // The thread must have ended before the old SIGUSR1 action returns, since the default action
  // would end the process. The join also makes failure and frames readable here without a lock.
  reading.join();
  ::close(fds[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(failure, std::nullopt) << "the reader gave up on an interrupted read";
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0] == line("hello"));
  EXPECT_TRUE(frames[1] == line("world"));
}

}  // namespace
}  // namespace corvane::worker
