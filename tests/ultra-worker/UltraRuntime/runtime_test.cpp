// The runtime end to end on the tiny test model, through the worker's interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "UltraModel/SpeechRuntime.hpp"
#include "UltraRuntime/Bfloat16.hpp"
#include "UltraRuntime/ParakeetModel.hpp"
#include "test_model.hpp"

namespace corvane::ultra_runtime {
namespace {

// The worker's generate takes bfloat16 samples, while transcribe, tokens and features take the
// floats as they are.
std::vector<std::uint16_t> to_bfloat16(const std::vector<float>& samples) {
  std::vector<std::uint16_t> out;
  for (float s : samples) out.push_back(float_to_bfloat16(s));
  return out;
}

// The transcript, or "refused: " and the reason.
std::string text_of(const expected<std::string, std::string>& result) {
  // Success and failure become one string, so a single EXPECT_EQ checks either and a failed one
  // prints the reason. An expected "" therefore also proves that the input was not refused.
  return result ? *result : "refused: " + result.error();
}

// Replaces the first `from` in the file with `to`.
void replace_in(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  // Returns void because ASSERT_NE needs it. If the text is not found, the test fails and the file
  // is left as it was.
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is closed for reading before the same path is opened again for writing, which
  // truncates it.
  in.close();
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(file) << text;
}

// Writes the tiny model once for the whole suite, and all the tests load it from there. A test
// must therefore not change anything in dir_ itself; one that needs a broken model works on
// copy().
class RuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("runtime_test_" + std::to_string(::getpid())));
    ASSERT_TRUE(test_model::write_test_model(*dir_, test_model::ModelSize::tiny));
  }
  static void TearDownTestSuite() {
    // Takes the copies along too, since they lie under dir_: a test that stops at a failed ASSERT
    // leaves its copy behind.
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  // A copy of the tiny model that a test may damage.
  std::filesystem::path copy() {
    // Named after the running test, so a second call in the same test gives the same path.
    const auto target =
        *dir_ /
        ("copy_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(target);
    for (const auto& entry : std::filesystem::directory_iterator(*dir_)) {
      // The target lies inside the directory being listed, so directories are passed over; only
      // the model's own files are copied.
      if (entry.is_regular_file()) {
        // Overwriting lets a repeated call restore files that an earlier case damaged.
        std::filesystem::copy_file(entry.path(), target / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    return target;
  }

  static std::filesystem::path* dir_;
};
std::filesystem::path* RuntimeTest::dir_ = nullptr;

TEST_F(RuntimeTest, TheFixedInputDecodesToTheKnownTextThroughTheWorkerInterface) {
  auto runtime = worker::make_speech_runtime();
  auto model = runtime->load(*dir_, worker::ComputeType::bfloat16);
  ASSERT_TRUE(model) << model.error();
  runtime->set_cache_limit(536870912);
  EXPECT_EQ((*model)->preprocessing_sample_rate(), 16000);
  const auto samples = to_bfloat16(test_model::tiny_model_input());
  const worker::GenerationParameters parameters;
  EXPECT_EQ(text_of((*model)->generate(samples, parameters)), test_model::kTinyModelText);
  // The model is kept and answers again the same.
  EXPECT_EQ(text_of((*model)->generate(samples, parameters)), test_model::kTinyModelText);
  // No samples is a valid input: the answer is an empty text, not a refusal.
  EXPECT_EQ(text_of((*model)->generate({}, parameters)), "");
}

TEST_F(RuntimeTest, OtherTonesDecodeToOtherPieces) {
  auto model = ParakeetModel::load(*dir_);
  ASSERT_TRUE(model) << model.error();
  const worker::GenerationParameters parameters;
  // The numbers are token ids. 3 and 4 also end the fixed input, which decodes to 1, 2, 3, 4, so
  // here only what comes before "world" differs.
  const int the_world[] = {5, 3, 4};
  EXPECT_EQ(text_of((*model)->transcribe(test_model::tone_sequence(the_world), parameters)),
            "the world");
  const int in_a[] = {7, 6};
  EXPECT_EQ(text_of((*model)->transcribe(test_model::tone_sequence(in_a), parameters)), "in a");
  EXPECT_EQ(text_of((*model)->transcribe(test_model::tone_sequence({}), parameters)), "");
}

TEST_F(RuntimeTest, ThreadCountsAndKernelsAgree) {
  // Every path this processor runs: the portable kernels, the bfloat16 ones and the integer
  // path, each as the test hook forces it, and the one chosen at start.
  const auto samples = test_model::tiny_model_input();
  const worker::GenerationParameters parameters;
  // The null entry leaves options.kernels unset, so load makes its own choice.
  std::vector<const KernelTable*> paths{nullptr};
  for (const std::string_view name : kKernelNames) {
    // A name this processor cannot run gives null and is left out, so the test passes on lesser
    // machines with fewer paths.
    if (const KernelTable* table = kernels_named(name)) paths.push_back(table);
  }
  for (const KernelTable* kernels : paths) {
    for (int threads : {1, 3}) {
      RuntimeOptions options;
      options.threads = threads;
      options.kernels = kernels;
      auto model = ParakeetModel::load(*dir_, options);
      ASSERT_TRUE(model) << model.error();
      // An error becomes an empty list, which can't equal the four expected ids, so a refusal
      // fails here as well.
      EXPECT_EQ((*model)->tokens(samples, parameters).value_or(std::vector<int>{}),
                (std::vector<int>{1, 2, 3, 4}))
          << (*model)->kernels().name << " on " << threads << " threads";
    }
  }
}

// How the loops are cut into tasks depends on the thread count (the attention's blocks of
// queries among them); every value must not: the encoder's output is the same to the bit on one
// thread and on many, on every path.
TEST_F(RuntimeTest, TheEncoderOutputIsTheSameToTheBitOnEveryThreadCount) {
  // Three times the fixed input: frames enough for the attention to cut its queries in blocks.
  std::vector<float> samples;
  for (int i = 0; i < 3; ++i) {
    const auto input = test_model::tiny_model_input();
    samples.insert(samples.end(), input.begin(), input.end());
  }
  // No null entry here, unlike the test above: the messages below read kernels->name.
  std::vector<const KernelTable*> paths;
  for (const std::string_view name : kKernelNames) {
    if (const KernelTable* table = kernels_named(name)) paths.push_back(table);
  }
  for (const KernelTable* kernels : paths) {
    std::vector<std::vector<float>> outputs;
    // The order matters below: outputs[0] is the run on 1 thread, outputs[1] the run on 12.
    for (int threads : {1, 12}) {
      RuntimeOptions options;
      options.threads = threads;
      options.kernels = kernels;
      auto model = ParakeetModel::load(*dir_, options);
      ASSERT_TRUE(model) << model.error();
      const FeatureMatrix encoded = (*model)->encode((*model)->features(samples));
      std::vector<float>& out = outputs.emplace_back();
      for (int r = 0; r < encoded.rows; ++r) {
        // Rows start ld values apart, which need not equal cols. Copying cols values from each row
        // keeps anything between the rows out of the comparison.
        const float* row = encoded.data + static_cast<std::size_t>(r) * encoded.ld;
        out.insert(out.end(), row, row + encoded.cols);
      }
    }
    // Two empty outputs would agree and prove nothing.
    ASSERT_FALSE(outputs[0].empty()) << kernels->name;
    // std::mismatch below gets no end for the second range, so that range must be at least as long
    // as the first.
    ASSERT_EQ(outputs[0].size(), outputs[1].size()) << kernels->name;
    const auto differs = std::mismatch(outputs[0].begin(), outputs[0].end(), outputs[1].begin());
    // The message is only built when the check fails, and then both iterators point at the
    // differing values, never at the end.
    EXPECT_TRUE(differs.first == outputs[0].end())
        << kernels->name << ": value " << differs.first - outputs[0].begin() << " of "
        << outputs[0].size() << " is " << *differs.first << " on 1 thread, " << *differs.second
        << " on 12";
  }
}

TEST_F(RuntimeTest, GenerationParametersApply) {
  auto model = ParakeetModel::load(*dir_);
  ASSERT_TRUE(model) << model.error();
  const auto samples = test_model::tiny_model_input();
  worker::GenerationParameters p;
  // Of the tokens 1, 2, 3, 4 only the first two are kept, and they spell "hello".
  p.max_tokens = 2;
  EXPECT_EQ(text_of((*model)->transcribe(samples, p)), "hello");
  // 2 s chunks cut the 4 s input between tones; the decoder carries on across the cut.
  p = {};
  p.chunk_duration_s = 2.0;
  EXPECT_EQ(text_of((*model)->transcribe(samples, p)), test_model::kTinyModelText);
  // Parameters that make no sense are refused with the reason, through the worker's interface
  // too.
  p.temperature = 0.5f;
  EXPECT_EQ(text_of((*model)->transcribe(samples, p)),
            "refused: only greedy decoding (temperature 0) is supported");
  EXPECT_EQ(text_of((*model)->generate(to_bfloat16(samples), p)),
            "refused: only greedy decoding (temperature 0) is supported");
  // Clears the temperature, so that the chunk duration is the only thing left to refuse.
  p = {};
  p.chunk_duration_s = 0.0;
  EXPECT_EQ(text_of((*model)->transcribe(samples, p)), "refused: chunk duration out of range");
  p.chunk_duration_s = 1e9;
  EXPECT_EQ(text_of((*model)->transcribe(samples, p)), "refused: chunk duration out of range");
  p = {};
  p.min_chunk_duration_s = 31.0;
  EXPECT_EQ(text_of((*model)->transcribe(samples, p)),
            "refused: minimum chunk duration out of range");
  p = {};
  p.max_tokens = -1;
  // The ids are not text, so text_of does not fit, and the error is compared without the "refused:
  // " which that helper adds.
  auto no_tokens = (*model)->tokens(samples, p);
  ASSERT_FALSE(no_tokens);
  EXPECT_EQ(no_tokens.error(), "negative maximum tokens");
}

TEST_F(RuntimeTest, ShortAndSilentInputsGiveNoTextAndNoFault) {
  auto model = ParakeetModel::load(*dir_);
  ASSERT_TRUE(model) << model.error();
  const worker::GenerationParameters parameters;
  // A single sample, the lengths around 160 (10 ms at 16 kHz), and up to one second.
  for (std::size_t length : {1u, 159u, 160u, 161u, 1000u, 16000u}) {
    EXPECT_EQ(text_of((*model)->transcribe(std::vector<float>(length, 0.0f), parameters)), "")
        << length;
  }
}

TEST_F(RuntimeTest, ACacheLimitReleasesScratchWithoutChangingResults) {
  auto runtime = worker::make_speech_runtime();
  auto model = runtime->load(*dir_, worker::ComputeType::bfloat16);
  ASSERT_TRUE(model) << model.error();
  runtime->set_cache_limit(0);
  const auto samples = to_bfloat16(test_model::tiny_model_input());
  // Repeated because the limit must do no harm to later runs either, which may find released
  // scratch gone.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(text_of((*model)->generate(samples, worker::GenerationParameters{})),
              test_model::kTinyModelText);
  }
}

TEST_F(RuntimeTest, DamagedModelDirectoriesFailToLoad) {
  // One way to break a copy of the model. The lambdas capture nothing, so they convert to the
  // plain function pointer; error is a part of the message that load must give.
  struct Case {
    const char* what;
    void (*damage)(const std::filesystem::path&);
    const char* error;
  };
  const Case cases[] = {
      {"no config",
       [](const std::filesystem::path& d) { std::filesystem::remove(d / "config.json"); },
       "config.json"},
      {"config not JSON",
       [](const std::filesystem::path& d) { std::ofstream(d / "config.json") << "{"; }, "JSON"},
      {"no index",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "model.safetensors.index.json");
       },
       "index"},
      {"weights cut short",
       [](const std::filesystem::path& d) {
         // The safetensors header stands at the front and survives the cut, so it now describes
         // data reaching 10 bytes past the end of the file.
         std::filesystem::resize_file(d / "model.safetensors",
                                      std::filesystem::file_size(d / "model.safetensors") - 10);
       },
       "data_offsets"},
      {"a tensor missing from the index",
       [](const std::filesystem::path& d) {
         // The comma goes with the entry, so the index stays valid JSON and the missing tensor is
         // what gets reported.
         replace_in(d / "model.safetensors.index.json",
                    "\"joint.pred.bias\":\"model.safetensors\",", "");
       },
       "joint.pred.bias"},
      {"a layer more than the weights hold",
       [](const std::filesystem::path& d) {
         // Layers count from 0, so the third one asked for is encoder.layers.2.
         replace_in(d / "config.json", "\"n_layers\":2", "\"n_layers\":3");
       },
       "encoder.layers.2"},
      {"a wider prediction network than the weights",
       [](const std::filesystem::path& d) {
         // The config holds this width in two places, and both are raised to 128 so that they
         // still agree with each other and the conflict is with the weights. The neighbouring key
         // in each search text picks out the right place.
         replace_in(d / "config.json", "\"pred_hidden\":64,\"pred_rnn_layers\"",
                    "\"pred_hidden\":128,\"pred_rnn_layers\"");
         replace_in(d / "config.json", "\"encoder_hidden\":64,\"pred_hidden\":64",
                    "\"encoder_hidden\":64,\"pred_hidden\":128");
       },
       "decoder.prediction.embed"},
  };
  auto runtime = worker::make_speech_runtime();
  for (const Case& c : cases) {
    // Each case starts from a whole copy, so the damage never adds up.
    const auto dir = copy();
    c.damage(dir);
    auto model = runtime->load(dir, worker::ComputeType::bfloat16);
    // Stops the test if the model loads, because there would be no error to read on the next line.
    ASSERT_FALSE(model) << c.what;
    EXPECT_NE(model.error().find(c.error), std::string::npos) << c.what << ": " << model.error();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace corvane::ultra_runtime
