// The on-device correction through its C functions, over a scripted language model.

#include "zarqo/text_correction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "../support/eventually.hpp"
#include "../support/gate.hpp"
#include "../support/installed_platform.hpp"
#include "correction/correction_outputs.hpp"
#include "correction/correction_prompts.hpp"
#include "platform/language_model.hpp"
#include "platform/linux/unavailable_language_model.hpp"
#include "platform/sim/sim_language_model.hpp"

namespace corvane::correction {
namespace {

using platform::GeneratedContent;
using platform::LanguageModelError;
using platform::LanguageModelRequest;

// Its address marks an out-parameter that was not written. A null pointer could not do this, since
// null written by the call would look the same as nothing written. The character itself is never
// read.
char kUntouched = 'u';

struct Outcome {
  std::int32_t status;
  std::optional<std::string> text;  // what *out held afterwards, when it was written
  bool out_written;
};

// Makes one call through the C function and turns its result into values. The text is copied
// before the buffer goes back through zarqo_text_free, so an Outcome owns what it holds.
Outcome correct(const char* request) {
  char* out = &kUntouched;
  const std::int32_t status = zarqo_text_correct(request, &out);
  Outcome outcome{status, std::nullopt, out != &kUntouched};
  if (outcome.out_written && out != nullptr) outcome.text = std::string(out);
  // Freed only when the call wrote it. Otherwise out still points at kUntouched, a static that was
  // never allocated.
  if (outcome.out_written) zarqo_text_free(out);
  return outcome;
}

// Retries while the one correction lane is still held by an abandoned request.
Outcome correct_once_free(const char* request) {
  Outcome outcome;
  // The predicate stores each attempt in outcome, so when patience runs out the caller gets the
  // last refusal and its own check on the status fails.
  corvane::testing::eventually(
      [&] { return (outcome = correct(request)).status == ZARQO_TEXT_CORRECTED; },
      corvane::testing::kPatience, std::chrono::milliseconds(5));
  return outcome;
}

// The C functions take no model argument, so each test reaches its scripted model through the
// installed platform. That is shared by the process, hence the reset in TearDown.
class TextCorrectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::testing::use_facility(&platform::Platform::language_model, model_);
  }
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::language_model, nullptr);
  }

  // Scripts an answer with both fields of the reasoned schema. Only the text field is expected
  // back; the reasoning is there because the schema asks for it.
  void answer_text(std::string text) {
    model_->reply_with_content({{"reasoning", "Nothing to fix."}, {"text", std::move(text)}});
  }

  std::shared_ptr<platform::SimLanguageModel> model_ =
      std::make_shared<platform::SimLanguageModel>();
};

// Separates the two kinds of failure. A request that cannot be read, or whose text is blank, is a
// bad request and never reaches the model; anything that goes wrong with the model gives no
// correction.
TEST_F(TextCorrectionTest, StatusTable) {
  enum class Model { text, blank_text, no_text_field, error, unavailable };
  struct Row {
    const char* name;
    const char* request;
    Model model;
    std::int32_t status;
    std::optional<std::string> text;
    bool model_asked;
  };
  const Row rows[] = {
      {"corrected", R"({"text":"i need buy","locale":"en-US"})", Model::text, ZARQO_TEXT_CORRECTED,
       "Fixed text.", true},
      {"locale absent", R"({"text":"i need buy"})", Model::text, ZARQO_TEXT_CORRECTED,
       "Fixed text.", true},
      {"other members ignored", R"({"text":"x","locale":null,"extra":[1,{}]})", Model::text,
       ZARQO_TEXT_CORRECTED, "Fixed text.", true},
      {"blank model text", R"({"text":"x"})", Model::blank_text, ZARQO_TEXT_NO_CORRECTION,
       std::nullopt, true},
      {"no text field", R"({"text":"x"})", Model::no_text_field, ZARQO_TEXT_NO_CORRECTION,
       std::nullopt, true},
      {"model error", R"({"text":"x"})", Model::error, ZARQO_TEXT_NO_CORRECTION, std::nullopt,
       true},
      {"model unavailable", R"({"text":"x"})", Model::unavailable, ZARQO_TEXT_NO_CORRECTION,
       std::nullopt, false},
      {"blank text", "{\"text\":\" \\n\\t\\u3000 \"}", Model::text, ZARQO_TEXT_BAD_REQUEST,
       std::nullopt, false},
      {"empty text", R"({"text":""})", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt, false},
      {"text missing", R"({"locale":"en-US"})", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt,
       false},
      {"text not a string", R"({"text":5})", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt,
       false},
      {"text null", R"({"text":null})", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt, false},
      {"locale not a string", R"({"text":"x","locale":7})", Model::text, ZARQO_TEXT_BAD_REQUEST,
       std::nullopt, false},
      {"top level an array", R"(["x"])", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt, false},
      {"top level a string", R"("x")", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt, false},
      {"not JSON", "{text: x}", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt, false},
      {"trailing text", R"({"text":"x"} {})", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt,
       false},
      {"member twice", R"({"text":"x","text":"y"})", Model::text, ZARQO_TEXT_BAD_REQUEST,
       std::nullopt, false},
      {"empty request", "", Model::text, ZARQO_TEXT_BAD_REQUEST, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new model for each row lets the request count below start from zero. It has to be
    // installed again, because the platform still holds the previous one.
    model_ = std::make_shared<platform::SimLanguageModel>();
    corvane::testing::use_facility(&platform::Platform::language_model, model_);
    switch (row.model) {
      case Model::text:
        // The padding is here to be removed: the table expects "Fixed text." without the spaces
        // and the line feed.
        answer_text("  Fixed text.\n ");
        break;
      case Model::blank_text:
        // Nothing is left of this after trimming, so the caller gets no correction instead of an
        // empty one.
        answer_text(" \n\t ");
        break;
      case Model::no_text_field:
        model_->reply_with_content({{"reasoning", "Fixed."}});
        break;
      case Model::error:
        model_->reply_with_error(LanguageModelError::failed);
        break;
      case Model::unavailable:
        // An answer is scripted all the same, so a call that skipped the availability check would
        // succeed and fail the row.
        model_->set_available(false);
        answer_text("never asked");
        break;
    }
    const Outcome outcome = correct(row.request);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.text, row.text);
    // The out-parameter is written only on the path that copies a result.
    EXPECT_EQ(outcome.out_written, row.status == ZARQO_TEXT_CORRECTED);
    // One request at most also shows that a failed or blank answer is not tried again.
    EXPECT_EQ(model_->requests().size(), row.model_asked ? 1u : 0u);
  }
}

// A null argument gives no correction, not a bad request, and the model is not asked. The check on
// out comes before the request is parsed, as the malformed text shows.
TEST_F(TextCorrectionTest, NullArgumentsAnswerNoCorrection) {
  answer_text("Fixed.");
  char* out = &kUntouched;
  EXPECT_EQ(zarqo_text_correct(nullptr, &out), ZARQO_TEXT_NO_CORRECTION);
  EXPECT_EQ(out, &kUntouched);
  EXPECT_EQ(zarqo_text_correct(R"({"text":"x"})", nullptr), ZARQO_TEXT_NO_CORRECTION);
  // Even a request that would be refused as malformed.
  EXPECT_EQ(zarqo_text_correct("not json", nullptr), ZARQO_TEXT_NO_CORRECTION);
  EXPECT_TRUE(model_->requests().empty());
  // Freeing null has to be harmless, as it is with free.
  zarqo_text_free(nullptr);
}

TEST_F(TextCorrectionTest, TheModelIsAskedWithArmAAroundTheUntrimmedText) {
  answer_text("Fixed.");
  struct Row {
    const char* request;
    std::optional<std::string> locale;
    std::string text;
  };
  const Row rows[] = {
      {R"({"text":"  book it monday no tuesday \n"})", std::nullopt,
       "  book it monday no tuesday \n"},
      {R"({"locale":null,"text":"hola"})", std::nullopt, "hola"},
      {R"({"locale":"es_ES","text":" reserva "})", "es_ES", " reserva "},
      {R"({"locale":"","text":"x"})", "", "x"},
      {R"({"locale":"en-US","text":"caf\u00e9 \ud83d\ude00"})", "en-US",
       "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    ASSERT_EQ(correct(row.request).status, ZARQO_TEXT_CORRECTED);
  }
  const auto requests = model_->requests();
  // One model serves all the rows, so its requests stand in call order and requests[i] belongs to
  // rows[i].
  ASSERT_EQ(requests.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].request);
    const CorrectionPromptDefinition expected =
        definition(CorrectionPromptArm::productionReasoning, rows[i].locale);
    const LanguageModelRequest& asked = requests[i];
    EXPECT_EQ(asked.instructions, expected.instructions);
    // Trimming decides only whether a text is blank. What is sent keeps its outer spaces and line
    // feeds.
    EXPECT_EQ(asked.prompt, expected.promptPrefix + rows[i].text + expected.promptSuffix);
    EXPECT_EQ(asked.output, reasoned_corrected_transcript());
    EXPECT_TRUE(asked.includeSchemaInPrompt);
    EXPECT_EQ(asked.sampling, platform::SamplingMode::greedy);
  }
  // The locale decides the frame: none gives the English prefix without a locale sentence.
  EXPECT_EQ(requests[0].instructions.front(), '\n');
  // rfind with position 0 tests for a beginning: it can match only at the start. The literal stops
  // before the accented letter.
  EXPECT_EQ(requests[2].prompt.rfind("Corrige la transcripci", 0), 0u);
  EXPECT_EQ(requests[3].instructions.rfind("The person's locale is . You MUST", 0), 0u);
}

TEST_F(TextCorrectionTest, TheLinuxModelIsUnavailable) {
  corvane::testing::use_facility(&platform::Platform::language_model,
                                 std::make_shared<platform::UnavailableLanguageModel>());
  EXPECT_FALSE(platform::installed_platform().language_model->is_available());
  const Outcome outcome = correct(R"({"text":"hello there","locale":"en-US"})");
  EXPECT_EQ(outcome.status, ZARQO_TEXT_NO_CORRECTION);
  EXPECT_FALSE(outcome.out_written);
}

// Follows the single lane through its states: busy, abandoned after a cancel, and free again. A
// cancel releases the caller, but the lane stays taken until the model's request has returned.
TEST_F(TextCorrectionTest, OneCorrectionAtATimeAndCancel) {
  testing::Gate gate;
  model_->set_reply([&](const LanguageModelRequest&,
                        std::stop_token) -> expected<GeneratedContent, LanguageModelError> {
    // This model finishes its answer even when asked to stop.
    gate.pass();
    return GeneratedContent{{"reasoning", ""}, {"text", "Late answer."}};
  });
  // Runs on another thread because the call blocks until it has an answer or is cancelled.
  auto first = std::async(std::launch::async, [] { return correct(R"({"text":"first"})"); });
  // Without this wait the second call could arrive first and take the lane itself.
  gate.wait_entered();

  // A second call while the first runs is refused at once, without asking the model.
  EXPECT_EQ(correct(R"({"text":"second"})").status, ZARQO_TEXT_NO_CORRECTION);
  EXPECT_EQ(model_->requests().size(), 1u);

  // Cancel releases the waiting caller at once, with no correction.
  zarqo_text_cancel();
  ASSERT_EQ(first.wait_for(corvane::testing::kPatience), std::future_status::ready);
  const Outcome cancelled = first.get();
  EXPECT_EQ(cancelled.status, ZARQO_TEXT_NO_CORRECTION);
  EXPECT_FALSE(cancelled.out_written);

  // Until the abandoned request has returned, every call is refused.
  EXPECT_EQ(correct(R"({"text":"third"})").status, ZARQO_TEXT_NO_CORRECTION);
  EXPECT_EQ(model_->requests().size(), 1u);

  // Scripted before the gate opens, so the first request to get the lane already finds the new
  // reply and not the one that waits at the gate.
  answer_text("Fourth.");
  gate.open();
  // The lane frees itself once the old request returns; then corrections run again.
  const Outcome fourth = correct_once_free(R"({"text":"fourth"})");
  EXPECT_EQ(fourth.status, ZARQO_TEXT_CORRECTED);
  // The abandoned request ended with "Late answer."; seeing "Fourth." shows that its result was
  // dropped and not handed to a later caller.
  EXPECT_EQ(fourth.text, "Fourth.");
}

// Here the model does heed the stop token, so the test can tell that a cancel is passed on to the
// running request and does not merely release the caller.
TEST_F(TextCorrectionTest, CancelReachesTheModelRequest) {
  testing::Gate gate;
  std::promise<bool> stopped;
  model_->set_reply([&](const LanguageModelRequest&,
                        std::stop_token stop) -> expected<GeneratedContent, LanguageModelError> {
    // Nothing opens this gate, so pass can return only because of the stop request, and it then
    // answers false. The promise carries that out of the model's thread.
    const bool opened = gate.pass(stop);
    stopped.set_value(!opened);
    return unexpected(LanguageModelError::failed);
  });
  auto call = std::async(std::launch::async, [] { return correct(R"({"text":"x"})"); });
  gate.wait_entered();
  zarqo_text_cancel();
  EXPECT_EQ(call.get().status, ZARQO_TEXT_NO_CORRECTION);
  auto was_stopped = stopped.get_future();
  // The cancelled caller may return before the model's request has noticed the stop, so the result
  // is waited for separately.
  ASSERT_EQ(was_stopped.wait_for(corvane::testing::kPatience), std::future_status::ready);
  EXPECT_TRUE(was_stopped.get());
  // The lane is the process's own: the next test must find it free, which it is once the stopped
  // request has returned.
  answer_text("Free.");
  // Waiting for the lane also keeps gate and stopped alive for as long as the scripted reply,
  // which holds references to them, can still run.
  EXPECT_EQ(correct_once_free(R"({"text":"free"})").text, "Free.");
}

// A cancel is not remembered: with no request to stop it has no effect, and the next call runs as
// usual.
TEST_F(TextCorrectionTest, CancelWithNothingRunningChangesNothing) {
  zarqo_text_cancel();
  answer_text("Fixed.");
  const Outcome outcome = correct(R"({"text":"x"})");
  EXPECT_EQ(outcome.status, ZARQO_TEXT_CORRECTED);
  EXPECT_EQ(outcome.text, "Fixed.");
}

}  // namespace
}  // namespace corvane::correction
