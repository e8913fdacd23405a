// The main function of every test program. A program whose every test skipped (no display, no
// sound server, no session bus here) ends with 77, which CTest counts as Skipped: a desktop test
// that could not run must not pass for one that did.
#include <gtest/gtest.h>

namespace {

constexpr int kAllSkipped = 77;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status != 0) return status;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count()) {
    return kAllSkipped;
  }
  return 0;
}
