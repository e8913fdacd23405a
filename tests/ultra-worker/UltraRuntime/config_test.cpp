// What config.json must hold for the runtime to accept a model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "UltraRuntime/ModelConfig.hpp"
#include "base/json_reader.hpp"
#include "test_model.hpp"

namespace corvane::ultra_runtime {
namespace {

// Checks that parse_model_config reads the expected values from a generated tiny model's
// config.json and refuses edited copies of it with an error naming the key. Each test starts from
// the text this helper returns. The later tests parse that text into a JSON tree, change or remove
// members and give the dumped result back to the parser, so no test sees another's edits.
std::string tiny_config() {
  const auto dir =
      std::filesystem::temp_directory_path() / ("config_test_" + std::to_string(::getpid()));
  // A gtest ASSERT needs a void function, so a failed write is only recorded here and the helper
  // still runs to its return.
  EXPECT_TRUE(test_model::write_test_model(dir, test_model::ModelSize::tiny));
  std::ifstream in(dir / "config.json");
  std::stringstream text;
  text << in.rdbuf();
  // The stream is still open, which POSIX allows when a file is removed, and its text is already
  // copied. Later calls in this process use the same path again.
  std::filesystem::remove_all(dir);
  return text.str();
}

TEST(ModelConfig, ReadsTheTinyModel) {
  auto config = parse_model_config(tiny_config());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->front_end.sample_rate, 16000);
  EXPECT_EQ(config->front_end.features, 64);
  // At 16000 samples a second, 400 samples are 25 ms and the hop of 160 is 10 ms.
  EXPECT_EQ(config->front_end.win_length, 400);
  EXPECT_EQ(config->front_end.hop_length, 160);
  EXPECT_FLOAT_EQ(config->front_end.preemph, 0.97f);
  EXPECT_EQ(config->encoder.n_layers, 2);
  EXPECT_EQ(config->encoder.head_dim(), 16);
  EXPECT_EQ(config->encoder.subsampling_stages(), 3);
  // The 64 features halved once per stage, three times, leave 8.
  EXPECT_EQ(config->encoder.subsampled_features(), 8);
  EXPECT_EQ(config->decoder.vocabulary, test_model::tiny_vocabulary());
  EXPECT_EQ(config->decoder.durations, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(config->decoder.max_symbols, 10);
  EXPECT_EQ(config->quantization.group_size, 64);
}

TEST(ModelConfig, RefusesWhatTheRuntimeCannotRun) {
  const std::string base = tiny_config();
  struct Case {
    const char* pointer;  // JSON pointer of the member to change
    const char* value;    // its new JSON value, or null to remove it
    const char* key;      // the key the error must name
  };
  // Values are JSON text, so strings carry their own quotes and the type counts: 8.0 is refused
  // for bits although it equals 8.
  const Case cases[] = {
      {"/quantization/bits", "4", "quantization.bits"},
      {"/quantization/group_size", nullptr, "quantization.group_size"},
      {"/quantization/group_size", "32", "quantization.group_size"},
      {"/quantization/bits", "8.0", "quantization.bits"},
      {"/quantization/mode", "\"gptq\"", "quantization.mode"},
      {"/quantization", nullptr, "quantization"},
      {"/preprocessor/n_fft", "500", "preprocessor.n_fft"},
      {"/preprocessor/window_size", "0.05", "preprocessor.window_size"},
      {"/preprocessor/window", "\"kaiser\"", "preprocessor.window"},
      {"/preprocessor/normalize", "\"all_features\"", "preprocessor.normalize"},
      {"/preprocessor/pad_to", "16", "preprocessor.pad_to"},
      {"/encoder/n_heads", "5", "encoder.n_heads"},
      {"/encoder/conv_kernel_size", "8", "encoder.conv_kernel_size"},
      {"/encoder/subsampling_factor", "6", "encoder.subsampling_factor"},
      {"/encoder/self_attention_model", "\"abs_pos\"", "encoder.self_attention_model"},
      {"/encoder/att_context_size", "[70, 0]", "encoder.att_context_size"},
      {"/encoder/feat_in", "80", "encoder.feat_in"},
      {"/encoder/d_model", "\"64\"", "encoder.d_model"},
      {"/encoder/n_layers", "0", "encoder.n_layers"},
      {"/decoder/blank_as_pad", "false", "decoder.blank_as_pad"},
      {"/joint/num_classes", "25", "joint.num_classes"},
      {"/joint/vocabulary", "[\"a\"]", "joint.vocabulary"},
      {"/joint/jointnet/activation", "\"gelu\"", "joint.jointnet.activation"},
      {"/joint/jointnet/encoder_hidden", "32", "joint.jointnet.encoder_hidden"},
      {"/decoding/durations", "[0, 1, 2]", "decoding.durations"},
      {"/decoding/model_type", "\"rnnt\"", "decoding.model_type"},
      {"/decoding/greedy/max_symbols", "0", "decoding.greedy.max_symbols"},
  };
  for (const Case& c : cases) {
    // A fresh parse per case keeps changes from adding up, so a refusal comes from this one
    // change.
    json::Value config = nlohmann::json::parse(base);
    const nlohmann::json::json_pointer pointer(c.pointer);
    if (c.value) {
      config[pointer] = nlohmann::json::parse(c.value);
    } else {
      // For "/quantization" the parent pointer is empty and means the root, so the whole section
      // goes.
      config[pointer.parent_pointer()].erase(pointer.back());
    }
    auto parsed = parse_model_config(config.dump());
    ASSERT_FALSE(parsed) << c.pointer;
    // This is a substring search, so "quantization" would also match an error naming
    // "quantization.bits".
    EXPECT_NE(parsed.error().find(c.key), std::string::npos) << parsed.error();
  }
  // Valid JSON that is not an object and text cut short must both come back as errors, not
  // exceptions.
  EXPECT_FALSE(parse_model_config("[]"));
  EXPECT_FALSE(parse_model_config("{"));
}

TEST(ModelConfig, AcceptsAnUnstatedModeAndTheDefaultDurations) {
  json::Value config = nlohmann::json::parse(tiny_config());
  config["quantization"].erase("mode");
  config["decoding"].erase("durations");  // model_defaults.tdt_durations remains
  auto parsed = parse_model_config(config.dump());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->decoder.durations, (std::vector<int>{0, 1, 2, 3, 4}));
  // A mode that is a number passes like an absent one, while the string "gptq" is refused above.
  config["quantization"]["mode"] = 3;
  EXPECT_TRUE(parse_model_config(config.dump()));
}

}  // namespace
}  // namespace corvane::ultra_runtime
