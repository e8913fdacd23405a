/*
 * Checks which descriptors cross an exec. A forked child turns itself into a probe that examines
 * the numbers it is given, and a second test lets the exec fail inside the test process to see
 * what remains.
 */
#include "platform/linux/program_restart.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

TEST(ProgramRestart, TheNewProgramInheritsOnlyTheStandardDescriptors) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Descriptors as a running application has them: none opened with close-on-exec.
    int file = ::open("/dev/null", O_RDONLY);
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) ::_exit(90);
    int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    int duplicate = ::dup(file);
    // The first item is the program's own name; the probe reads descriptors from index 1.
    std::vector<std::string> args = {"restart_probe"};
    for (int fd : {file, pipe_ends[0], pipe_ends[1], socket, duplicate}) {
      args.push_back(std::to_string(fd));
    }
    // Returns only on failure, so status 91 means the probe never ran.
    exec_program(CORVANE_RESTART_PROBE, args);
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramRestart, AFailedExecAnswersAndLeavesTheDescriptorsMarked) {
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  exec_program("/nonexistent/program", {"program"});
  // Read before another call can change errno.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

}  // namespace
}  // namespace corvane::platform
