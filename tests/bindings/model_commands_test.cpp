// The speech model rows of the command table, reached through dispatch over fake engines: their
// services, argument keys, result forms and error codes as a page sees them.
#include <gtest/gtest.h>

#include <string>

#include "../transcription/fake_engine.hpp"
#include "bindings_world.hpp"
#include "model_store/model_store.hpp"
#include "transcription/registry.hpp"

namespace corvane::bindings::testing {
namespace {

using transcription::testing::FakeEngine;

constexpr const char* kOther = "nvidia/parakeet-tdt-0.6b-v3";

std::string row_json(const std::string& id, const std::string& status, bool active) {
  return R"({"descriptor":{"id":")" + id + R"(","name":"Name of )" + id +
         R"(","family":"Family","size_bytes":42,"language_coverage":"2 languages"},)" +
         R"("installed":true,"status":")" + status + R"(","active":)" +
         (active ? "true" : "false") + R"(,"last_transcription_ms":null})";
}

class ModelCommands : public BindingsWorld {
 protected:
  // Two engines, the worker-backed model's first and selected; the store's models root is inside
  // the test's directory and nothing is ever downloaded.
  void add_speech_models() {
    std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
    auto ultra = std::make_unique<FakeEngine>(std::string(transcription::kUltraModelId));
    ultra_ = ultra.get();
    engines.push_back(std::move(ultra));
    engines.push_back(std::make_unique<FakeEngine>(kOther));
    services.manage(transcription::new_registry(std::move(engines), transcription::kUltraModelId));
    services.manage(
        std::make_shared<model_store::ModelStore>(temp.path() / "models", std::nullopt));
  }

  FakeEngine* ultra_ = nullptr;
};

TEST_F(ModelCommands, EachRowNamesTheServiceItLacks) {
  const std::pair<const char*, const char*> cases[] = {
      {"list_speech_models", "transcriber"},
      {"select_speech_model", "transcriber"},
      {"get_model_status", "engine"},
      {"get_model_download_snapshot", "store"},
  };
  for (const auto& [command, state] : cases) {
    EXPECT_EQ(call(command, R"({"modelId":"x"})"),
              error(std::string(R"("state not managed for field `)") + state + "` on command `" +
                    command + R"(`. You must call `.manage()` before using this command")"))
        << command;
  }
}

TEST_F(ModelCommands, ListAndSelectAnswerTheRows) {
  add_repository();
  add_speech_models();
  // An engine is "checking" until it was prepared; a selection prepares the selected one.
  const std::string ultra(transcription::kUltraModelId);
  EXPECT_EQ(call("list_speech_models"), ok("[" + row_json(ultra, "checking", true) + "," +
                                           row_json(kOther, "checking", false) + "]"));
  EXPECT_EQ(
      call("select_speech_model", std::string(R"({"modelId":")") + kOther + R"("})"),
      ok("[" + row_json(ultra, "checking", false) + "," + row_json(kOther, "ready", true) + "]"));
  EXPECT_EQ(call("select_speech_model", R"({"modelId":"custom/unknown"})"),
            error(R"("model_load")"));
  EXPECT_EQ(call("select_speech_model", R"({"model_id":"x"})"),
            error(R"("invalid args `modelId` for command `select_speech_model`: command )"
                  R"(select_speech_model missing required key modelId")"));
  EXPECT_EQ(call("list_speech_models"), ok("[" + row_json(ultra, "checking", false) + "," +
                                           row_json(kOther, "ready", true) + "]"))
      << "a refused selection changes nothing";
}

TEST_F(ModelCommands, StatusPreparesTheEngineAndTheSnapshotFollowsTheSelection) {
  add_repository();
  add_speech_models();
  ultra_->failures["en-US"] = ErrorCode::model_download;
  EXPECT_EQ(call("get_model_status"), error(R"("model_download")"));
  // The plain row answers the record itself: the store has installed nothing yet.
  EXPECT_EQ(call("get_model_download_snapshot"),
            ok(R"({"phase":"missing","downloaded_bytes":0,"total_bytes":744913219,"error":null})"));
  ultra_->failures.clear();
  EXPECT_EQ(call("get_model_status"), ok(R"("ready")"));
  EXPECT_EQ(ultra_->prepared, (std::vector<std::string>{"en-US", "en-US"}));

  ASSERT_TRUE(call("select_speech_model", std::string(R"({"modelId":")") + kOther + R"("})").ok);
  EXPECT_EQ(call("get_model_download_snapshot"),
            ok(R"({"phase":"ready","downloaded_bytes":0,"total_bytes":744913219,"error":null})"))
      << "another model needs nothing of the store";
}

}  // namespace
}  // namespace corvane::bindings::testing
