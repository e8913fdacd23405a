// Started by the restart test in place of its child: checks that none of the descriptors named
// on its command line survived the exec, while the standard ones did. Exit status 0 when so.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  int status = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      std::fprintf(stderr, "standard descriptor %d is closed\n", fd);
      status = 3;
    }
  }
  for (int i = 1; i < argc; ++i) {
    int fd = std::atoi(argv[i]);
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      std::fprintf(stderr, "descriptor %d survived the exec\n", fd);
      status = 3;
    }
  }
  return status;
}
