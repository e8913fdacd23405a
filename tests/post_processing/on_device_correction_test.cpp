// The correction stage's default on-device correction is the native one (its own behaviour is
// tested with the native functions).
#include "post_processing/on_device_correction.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "../support/installed_platform.hpp"
#include "platform/language_model.hpp"
#include "platform/sim/sim_language_model.hpp"

namespace corvane::post_processing {
namespace {

// Runs the default correction against a simulated model. The text comes back through an out
// pointer and is handed to the same correction's release.
TEST(OnDeviceCorrectionTest, TheDefaultIsTheNativeCorrection) {
  auto model = std::make_shared<platform::SimLanguageModel>();
  // The spaces around the reply are deliberate: the expected output below has them trimmed.
  model->reply_with_content({{"reasoning", "none"}, {"text", "  Send it now. "}});
  corvane::testing::use_facility(&platform::Platform::language_model, model);
  const OnDeviceCorrection correction = default_on_device_correction();
  char* out = nullptr;
  EXPECT_EQ(correction.correct(R"({"locale":"en-US","text":"send it now"})", &out), kCorrectionOk);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "Send it now.");
  correction.release(out);
  ASSERT_EQ(model->requests().size(), 1u);

  // The pointer still holds the released string, so it is cleared first; the null check then shows
  // that a refused request hands out no text.
  out = nullptr;
  EXPECT_EQ(correction.correct(R"({"text":" "})", &out), kCorrectionBadRequest);
  EXPECT_EQ(out, nullptr);
  // With no model installed, a valid request answers kCorrectionNone, distinct from the bad
  // request above.
  corvane::testing::use_facility(&platform::Platform::language_model, nullptr);
  EXPECT_EQ(correction.correct(R"({"text":"x"})", &out), kCorrectionNone);
  // Releasing null must be harmless.
  correction.release(nullptr);
}

}  // namespace
}  // namespace corvane::post_processing
