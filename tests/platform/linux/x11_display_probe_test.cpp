#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {
namespace {

// Run directly, the test has no display; run under xvfb-run it has one.
TEST(X11DisplayProbe, GrantedExactlyWhenADisplayOpens) {
  if (std::getenv("CORVANE_EXPECT_X11")) {
    EXPECT_TRUE(x11_display_available());
  } else {
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(x11_display_available());
  }
}

}  // namespace
}  // namespace corvane::platform
