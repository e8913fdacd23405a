/*
 * Runs small shell scripts through ProgramOpener and checks how they were started and how their
 * end is reported. The result has two levels: an error when the program could not be started,
 * otherwise a bool that is true for exit status 0 and false for another status or a signal. One
 * script writes what it saw to a report in the fixture's temporary directory, and the test reads
 * it once open() has returned, so open() has to wait for the script.
 */
#include "platform/linux/program_opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "../../support/file_text.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

class ProgramOpenerTest : public ::testing::Test {
 protected:
  // A handler that reports its argument count, its first argument, whether descriptor 47 is
  // open and whether it ignores SIGPIPE, then exits with status 3.
  fs::path write_handler() {
    fs::path script = tmp_ / "handler";
    std::ofstream out(script);
    // SigIgn is a hexadecimal mask in which signal n has bit n - 1. SIGPIPE is 13, so its bit is 1
    // << 12, or 0x1000.
    out << "#!/bin/sh\n"
        << "out='" << (tmp_ / "report").string() << "'\n"
        << "printf '%s\\n' \"$#\" \"$1\" > \"$out\"\n"
        << "if [ -e /proc/$$/fd/47 ]; then echo fd47-open; else echo fd47-closed; fi >> \"$out\"\n"
        << "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
        << "if [ $(( 0x$ign & 0x1000 )) -ne 0 ]; then echo pipe-ignored; else echo pipe-default; fi"
        << " >> \"$out\"\n"
        << "exit 3\n";
    // Closed before the script runs: the text must be flushed, and Linux refuses to execute a file
    // still open for writing.
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  corvane::testing::TempDir tmp_;
};

TEST_F(ProgramOpenerTest, StartsTheProgramDirectlyWithTheAddressAsItsOnlyArgument) {
  ProgramOpener opener(write_handler());
  // A descriptor the application forgot to mark close-on-exec, and SIGPIPE ignored as the
  // application has it.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the new descriptor, so 47 would reach the handler unless the
  // opener prevents it.
  ASSERT_EQ(::dup2(fd, 47), 47);
  // An ignored signal stays ignored across exec, so the handler sees the default only if the
  // opener resets it.
  auto old_pipe = std::signal(SIGPIPE, SIG_IGN);

  // A shell would split this, expand $HOME and run id; the report must show it unchanged.
  const std::string address = "x-apple.systempreferences:a?b c; touch '$HOME/x' `id` \"q\"";
  auto opened = opener.open(address);

  // Restored before the assertions, since a failed ASSERT leaves the test at once.
  std::signal(SIGPIPE, old_pipe);
  ::close(47);
  ::close(fd);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_FALSE(*opened) << "the handler exited with status 3";
  EXPECT_EQ(corvane::testing::read_file_text(tmp_ / "report"),
            "1\n" + address + "\nfd47-closed\npipe-default\n");
}

TEST_F(ProgramOpenerTest, TheHandlersExitStatusIsReported) {
  fs::path script = tmp_ / "opens";
  // The temporary stream closes at the end of the statement, before the script is run.
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  fs::permissions(script, fs::perms::owner_all);
  auto opened = ProgramOpener(script).open("settings://sound");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(*opened);

  fs::path killed = tmp_ / "killed";
  std::ofstream(killed) << "#!/bin/sh\nkill -TERM $$\n";
  fs::permissions(killed, fs::perms::owner_all);
  auto ended = ProgramOpener(killed).open("x");
  ASSERT_TRUE(ended) << ended.error().message();
  EXPECT_FALSE(*ended) << "a handler ended by a signal did not open the address";
}

TEST_F(ProgramOpenerTest, AProgramThatCannotStartIsTheError) {
  auto missing = ProgramOpener(tmp_ / "no-such-program").open("x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory));

  // No search path: a bare name is not looked up.
  auto bare = ProgramOpener("sh").open("x");
  ASSERT_FALSE(bare);

  // A new file gets no execute bit, and none is added here.
  fs::path not_executable = tmp_ / "plain";
  std::ofstream(not_executable) << "#!/bin/sh\n";
  auto refused = ProgramOpener(not_executable).open("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::make_error_code(std::errc::permission_denied));

  // The explicit length keeps the embedded NUL. As a program argument the text would end there and
  // arrive as "a", so it is refused.
  EXPECT_FALSE(ProgramOpener(write_handler()).open(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace corvane::platform
