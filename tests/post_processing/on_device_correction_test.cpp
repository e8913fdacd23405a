// The default on-device correction: the native function's contract over the platform language
// model (the scripted one here, and the Linux one that has no model).
#include "post_processing/on_device_correction.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "correction/correction_outputs.hpp"
#include "correction/correction_prompts.hpp"
#include "platform/language_model.hpp"
#include "platform/linux/unavailable_language_model.hpp"
#include "platform/sim/sim_language_model.hpp"

namespace corvane::post_processing {
namespace {

class OnDeviceCorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_default_language_model(model_); }
  void TearDown() override { platform::set_default_language_model(nullptr); }

  // The status and the text handed out (released here).
  std::pair<std::int32_t, std::optional<std::string>> correct(const char* request) {
    char* out = nullptr;
    const std::int32_t status = correct_with_language_model(request, &out);
    std::optional<std::string> text;
    if (out != nullptr) text = std::string(out);
    release_corrected_text(out);
    return {status, text};
  }

  // The model answers every request with this corrected text.
  void answer(std::string text) {
    model_->reply_with_content({{"reasoning", "none"}, {"text", std::move(text)}});
  }

  std::shared_ptr<platform::SimLanguageModel> model_ =
      std::make_shared<platform::SimLanguageModel>();
};

TEST_F(OnDeviceCorrectionTest, BadRequestsAnswerTwoWithoutAskingTheModel) {
  answer("never");
  const char* requests[] = {
      "",
      "not json",
      "[]",
      R"({"locale":"en"})",
      R"({"text":5})",
      R"({"text":"a","locale":5})",
      R"({"text":"a","text":"b"})",
      R"({"text":" \n\t\u3000 "})",
      "{\"text\":\"\xff\"}",
  };
  for (const char* request : requests) {
    EXPECT_EQ(correct(request), std::make_pair(kCorrectionBadRequest, std::optional<std::string>()))
        << request;
  }
  EXPECT_TRUE(model_->requests().empty());

  char* out = nullptr;
  EXPECT_EQ(correct_with_language_model(nullptr, &out), kCorrectionNone);
  EXPECT_EQ(correct_with_language_model(R"({"text":"a"})", nullptr), kCorrectionNone);
  release_corrected_text(nullptr);
}

TEST_F(OnDeviceCorrectionTest, PassesTheRequestAndTrimsTheAnswer) {
  answer("\n  Send it now.  \n");
  EXPECT_EQ(correct(R"({"locale":"en-US","text":"  send it now ","extra":1})"),
            std::make_pair(kCorrectionOk, std::optional<std::string>("Send it now.")));
  EXPECT_EQ(correct(R"({"text":"x"})").first, kCorrectionOk);
  EXPECT_EQ(correct(R"({"locale":null,"text":"x"})").first, kCorrectionOk);
  EXPECT_EQ(correct(R"({"locale":"","text":"x"})").first, kCorrectionOk);
  const auto requests = model_->requests();
  ASSERT_EQ(requests.size(), 4u);
  // Asked as the native correction asks: arm "A" for the locale as given, the text untrimmed
  // inside the prompt, the reasoned output type.
  using correction::CorrectionPromptArm;
  const auto en_us = correction::definition(CorrectionPromptArm::productionReasoning, "en-US");
  EXPECT_EQ(requests[0].instructions, en_us.instructions);
  EXPECT_EQ(requests[0].prompt, en_us.prompt("  send it now "));
  EXPECT_EQ(requests[0].output, correction::reasoned_corrected_transcript());
  EXPECT_TRUE(requests[0].includeSchemaInPrompt);
  const auto no_locale =
      correction::definition(CorrectionPromptArm::productionReasoning, std::nullopt);
  EXPECT_EQ(requests[1].instructions, no_locale.instructions);
  EXPECT_EQ(requests[2].instructions, no_locale.instructions);
  EXPECT_EQ(requests[3].instructions,
            correction::definition(CorrectionPromptArm::productionReasoning, "").instructions);
  EXPECT_NE(requests[3].instructions, no_locale.instructions);  // an empty locale is a locale
}

TEST_F(OnDeviceCorrectionTest, NoUsableAnswerIsOne) {
  answer(" \n ");
  EXPECT_EQ(correct(R"({"text":"x"})"),
            std::make_pair(kCorrectionNone, std::optional<std::string>()));
  model_->reply_with_content({{"reasoning", "only"}});
  EXPECT_EQ(correct(R"({"text":"x"})").first, kCorrectionNone);
  model_->reply_with_error(platform::LanguageModelError::failed);
  EXPECT_EQ(correct(R"({"text":"x"})").first, kCorrectionNone);
  answer("fine");
  model_->set_available(false);
  const auto asked = model_->requests().size();
  EXPECT_EQ(correct(R"({"text":"x"})").first, kCorrectionNone);
  EXPECT_EQ(model_->requests().size(), asked);  // an unavailable model is not asked
  platform::set_default_language_model(std::make_shared<platform::UnavailableLanguageModel>());
  EXPECT_EQ(correct(R"({"text":"x"})").first, kCorrectionNone);
  platform::set_default_language_model(nullptr);  // the Linux default has no model either
  EXPECT_EQ(correct(R"({"text":"x"})").first, kCorrectionNone);
}

}  // namespace
}  // namespace corvane::post_processing
