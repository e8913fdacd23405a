/*
 * Checks the step between a parsed request and its reply: samples are rounded to bfloat16, the
 * model turns them into text, and a language is chosen. A fake model records what it is given and
 * a simulated identifier records whether it was asked, so each test can check the calls as well as
 * the reply. No process or real model is involved.
 */
#include "UltraWorker/Transcription.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sim/sim_language_identifier.hpp"

namespace corvane::worker {
namespace {

// Scripted by its public fields. A call is recorded before the delay, the throw or the refusal, so
// failed calls count in `calls` too. `fail` is tested before `refusal`, so it wins when both are
// set.
class FakeModel final : public SpeechModel {
 public:
  std::string text;
  bool fail = false;
  std::chrono::milliseconds delay{0};
  std::vector<std::vector<std::uint16_t>> calls;

  int preprocessing_sample_rate() const override { return 16'000; }
  expected<std::string, std::string> generate(std::span<const std::uint16_t> samples,
                                              const GenerationParameters& parameters) override {
    calls.emplace_back(samples.begin(), samples.end());
    EXPECT_EQ(parameters.max_tokens, 8192);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    if (fail) throw std::runtime_error("model failed");
    if (refusal) return unexpected(*refusal);
    return text;
  }
  std::optional<std::string> refusal;
};

// Builds the buffer from raw little-endian float32 bytes, whatever the host's byte order: 1.0f is
// 0x3F800000 and becomes 00 00 80 3F.
SampleBuffer samples_of(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(bits >> (8 * b));
  }
  return SampleBuffer(std::move(bytes));
}

WorkerRequest request(std::int64_t id, std::vector<float> samples,
                      std::optional<std::string> locale = std::nullopt) {
  return WorkerRequest{id, samples_of(samples), std::move(locale)};
}

// The result is the upper half of the float's bits, plus one when the lower half is above 0x8000,
// or equal to it with an odd upper half. For 0.1 the lower half 0xCCCD lifts 0x3DCC to 0x3DCD;
// 0x3F818000 is a tie and goes from odd 0x3F81 to 0x3F82.
TEST(Transcription, RoundsSamplesToNearestBfloat16TiesToEven) {
  struct Case {
    std::uint32_t bits;
    std::uint16_t bfloat16;
  } cases[] = {
      {0x3F800000, 0x3F80},  // 1.0
      {0xC0200000, 0xC020},  // -2.5
      {0x3DCCCCCD, 0x3DCD},  // 0.1 rounds up
      {0x3F807FFF, 0x3F80},  // just below half way
      {0x3F808000, 0x3F80},  // half way, even stays
      {0x3F818000, 0x3F82},  // half way, odd rounds up
      {0x80000000, 0x8000},  // -0
      {0x00000001, 0x0000},  // smallest subnormal
      {0x7F7FFFFF, 0x7F80},  // the largest float rounds to infinity, as in every bfloat16 cast
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_bfloat16(std::bit_cast<float>(c.bits)), c.bfloat16) << std::hex << c.bits;
  }
}

TEST(Transcription, GivesTheModelBfloat16SamplesAndKeepsItsTextUnchanged) {
  FakeModel model;
  model.text = "  Hallo Welt \n";
  platform::SimLanguageIdentifier identifier;
  // The language is registered for the text with its blanks and line feed, exactly as the model
  // returns it.
  identifier.set_language("  Hallo Welt \n", "de");

  auto done = transcribe(request(3, {1.0f, -2.5f, 0.1f}), model, identifier);
  ASSERT_TRUE(done) << done.error();
  const WorkerResponse& reply = *done;

  ASSERT_EQ(model.calls.size(), 1u);
  EXPECT_EQ(model.calls[0], (std::vector<std::uint16_t>{0x3F80, 0xC020, 0x3DCD}));
  EXPECT_EQ(reply.id, 3);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "  Hallo Welt \n");
  EXPECT_EQ(reply.language, "de");
  EXPECT_EQ(reply.modelRevision, std::string(modelRevision));
  EXPECT_FALSE(reply.error);
}

// A locale in the request is echoed as it stands and the identifier is left alone. Without one the
// identifier is asked, even about the empty text of a request with no samples, and "und" stands in
// when it has no answer.
TEST(Transcription, LanguageIsTheLocaleOrTheIdentifiedOneOrUnd) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::optional<std::string> locale;
    const char* text;
    std::optional<std::string> identified;
    const char* language;
    bool identifier_asked;
  } cases[] = {
      {"locale wins, unchanged", {0.5f}, "fr-CA", "bonjour", "fr", "fr-CA", false},
      {"identified", {0.5f}, std::nullopt, "bonjour", "fr", "fr", true},
      {"nothing identified", {0.5f}, std::nullopt, "hmm", std::nullopt, "und", true},
      {"no samples, no locale", {}, std::nullopt, "unused", std::nullopt, "und", true},
      {"no samples, a locale", {}, "ja-JP", "unused", std::nullopt, "ja-JP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModel model;
    model.text = c.text;
    platform::SimLanguageIdentifier identifier;
    if (c.identified) identifier.set_language(c.text, *c.identified);
    auto done = transcribe(request(1, c.samples, c.locale), model, identifier);
    ASSERT_TRUE(done) << done.error();
    const WorkerResponse& reply = *done;
    EXPECT_EQ(reply.language, c.language);
    EXPECT_EQ(!identifier.asked().empty(), c.identifier_asked);
    // Without samples the model is not called and the text is empty.
    EXPECT_EQ(model.calls.size(), c.samples.empty() ? 0u : 1u);
    EXPECT_EQ(reply.text, c.samples.empty() ? "" : c.text);
  }
}

TEST(Transcription, ElapsedTimeCoversTheModel) {
  FakeModel model;
  model.delay = std::chrono::milliseconds(30);
  platform::SimLanguageIdentifier identifier;
  auto reply = transcribe(request(1, {0.25f}), model, identifier);
  ASSERT_TRUE(reply && reply->elapsedMs);
  // Only a lower bound is checked: sleep_for waits at least the 30 ms given, but a busy machine
  // may stretch it.
  EXPECT_GE(*reply->elapsedMs, 30);
}

// The two ways to fail stay apart: a refusal comes back as the error value with its text
// unchanged, while an exception passes through transcribe to its caller.
TEST(Transcription, AModelFailureOrRefusalReachesTheCaller) {
  FakeModel model;
  platform::SimLanguageIdentifier identifier;
  model.refusal = "negative maximum tokens";
  auto refused = transcribe(request(1, {0.25f}), model, identifier);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "negative maximum tokens");
  EXPECT_TRUE(identifier.asked().empty()) << "a refused request identifies no language";
  // The refusal is still set here; the fake throws before it looks at it.
  model.fail = true;
  EXPECT_THROW((void)transcribe(request(1, {0.25f}), model, identifier), std::runtime_error);
}

}  // namespace
}  // namespace corvane::worker
