/*
 * Pins which quantisation settings let a model be loaded, first on bare JSON text and then on a
 * config.json in a directory. Both tests look only at success or failure, never at the wording of
 * a refusal.
 */
#include "UltraWorker/ModelConfig.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvane::worker {
namespace {

// The mode counts only when it is a string, and then it must be exactly "affine": 7, null or no
// mode at all pass, "Affine" does not. The bits must be a JSON integer, so "8" and 8.0 are both
// refused.
TEST(ModelConfig, AcceptsOnlyAffineEightBitGroupsOf64) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {R"({"quantization":{"bits":8,"group_size":64,"mode":"affine"}})", true},
      {R"({"model_type":"x","quantization":{"group_size":64,"bits":8}})", true},
      {R"({"quantization":{"bits":8,"group_size":64,"mode":7}})", true},
      {R"({"quantization":{"bits":8,"group_size":64,"mode":null}})", true},
      {R"({"quantization":{"bits":4,"group_size":64}})", false},
      {R"({"quantization":{"bits":8,"group_size":32}})", false},
      {R"({"quantization":{"bits":8,"group_size":64,"mode":"mxfp4"}})", false},
      {R"({"quantization":{"bits":8,"group_size":64,"mode":"Affine"}})", false},
      {R"({"quantization":{"bits":"8","group_size":64}})", false},
      {R"({"quantization":{"bits":8.0,"group_size":64}})", false},
      {R"({"quantization":{"group_size":64}})", false},
      {R"({"quantization":[8,64]})", false},
      {R"({"bits":8,"group_size":64})", false},
      {R"([{"quantization":{"bits":8,"group_size":64}}])", false},
      {R"({"quantization":{"bits":8,"group_size":64})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(check_model_config_text(c.text)), c.accepted) << c.text;
  }
}

TEST(ModelConfig, ReadsConfigJsonOfTheDirectory) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "model-config-test";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(check_model_config(dir));
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next check reads it.
  std::ofstream(dir / "config.json") << R"({"quantization":{"bits":8,"group_size":64}})";
  EXPECT_TRUE(check_model_config(dir));
  EXPECT_FALSE(check_model_config(dir / "missing"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::worker
