/*
 * Runs the commands that select a speech model, list the models, report status and report download
 * progress, against a registry of three fake engines and a settings database. A selection passes
 * through the registry, which prepares the engine, and then into the database, so the tests
 * compare the stored row with the registry's live choice. The fakes supply the failures and record
 * which locales were prepared.
 */
#include "transcription/model_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../settings/settings_db.hpp"
#include "fake_engine.hpp"
#include "model_manifest/manifest_text.hpp"
#include "model_store/sha256.hpp"

namespace corvane::transcription {
namespace {

using testing::FakeEngine;

class ModelCommands : public settings::testing::SettingsDb {
 protected:
  void SetUp() override {
    SettingsDb::SetUp();
    build({std::string(kUltraModelId), "nvidia/parakeet-tdt-0.6b-v3", "custom/model"});
  }
  // The registry owns the engines; engines_ keeps plain pointers, taken before each one is moved
  // away, and they are valid only while that registry lives. The order of ids is kept, so
  // engines_[0] is the initially selected model.
  void build(const std::vector<std::string>& ids) {
    engines_.clear();
    std::vector<std::unique_ptr<SpeechEngine>> engines;
    for (const auto& id : ids) {
      auto engine = std::make_unique<FakeEngine>(id);
      engines_.push_back(engine.get());
      engines.push_back(std::move(engine));
    }
    registry_ = new_registry(std::move(engines), kUltraModelId);
  }
  // Gives nullopt when the setting has no row, which the tests read as "nothing was stored".
  std::optional<std::string> stored() const { return row(kSpeechModelSettingKey); }
  std::vector<bool> active_flags() {
    std::vector<bool> flags;
    for (const auto& info : list_speech_models(*registry_)) flags.push_back(info.active);
    return flags;
  }

  std::vector<FakeEngine*> engines_;
  std::shared_ptr<SpeechModelRegistry> registry_;
};

TEST_F(ModelCommands, SelectingAnIdWithoutAnEngineFailsAndStoresNothing) {
  auto r = select_speech_model(*registry_, repo(), "apple/dictation-transcriber");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::model_load);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
}

TEST_F(ModelCommands, SelectingStoresTheRecognisedIdAsJsonAndAnswersTheRows) {
  auto r = select_speech_model(*registry_, repo(), "nvidia/parakeet-tdt-0.6b-v3");
  ASSERT_TRUE(r);
  // The stored value is JSON text, so the quotation marks are part of it.
  EXPECT_EQ(stored(), "\"nvidia/parakeet-tdt-0.6b-v3\"");
  ASSERT_EQ(r->size(), 3u);
  EXPECT_FALSE((*r)[0].active);
  EXPECT_TRUE((*r)[1].active);
  EXPECT_EQ((*r)[1].status, ModelStatus::ready);

  // An id the selection store does not know is stored as the worker-backed model's.
  ASSERT_TRUE(select_speech_model(*registry_, repo(), "custom/model"));
  // Here the row and the registry differ: the registry runs custom/model while the row names
  // another id.
  EXPECT_EQ(stored(), "\"vezarazud/rerivide-derir\"");
  EXPECT_EQ(registry_->selected_model_id(), "custom/model");
  EXPECT_EQ(active_flags(), (std::vector<bool>{false, false, true}));
}

TEST_F(ModelCommands, ASelectionThatCannotBeStoredFallsBackToThePreviousEngine) {
  // The trigger aborts each insert into settings, so the selection fails only at the storing step,
  // after the new engine was prepared.
  ASSERT_TRUE(repo().with_connection([](store::Connection& c) {
    return c.execute_plain(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  }));
  auto r = select_speech_model(*registry_, repo(), "nvidia/parakeet-tdt-0.6b-v3");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::database_unavailable);
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
  // Nothing prepared this engine before, so its single entry comes from selecting it again after
  // the failed store.
  EXPECT_EQ(engines_[0]->prepared, std::vector<std::string>{"en-US"}) << "prepared again";
  EXPECT_EQ(stored(), std::nullopt);
}

// Asking for the status runs a preparation each time rather than only reading the last result. The
// fake records the locale before it looks up a failure, so the failed and the successful call
// leave two entries.
TEST_F(ModelCommands, GetModelStatusPreparesTheSelectedEngine) {
  engines_[0]->failures["en-US"] = ErrorCode::model_download;
  auto failed = get_model_status(*registry_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::model_download);
  EXPECT_EQ(list_speech_models(*registry_)[0].status, ModelStatus::repair_needed);

  engines_[0]->failures.clear();
  auto ready = get_model_status(*registry_);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, ModelStatus::ready);
  EXPECT_EQ(engines_[0]->prepared, (std::vector<std::string>{"en-US", "en-US"}));
}

TEST_F(ModelCommands, TheDownloadSnapshotFollowsTheSelectedEnginesStatus) {
  // An installed model, so the store records "ready".
  const std::string bytes = "{}";
  // The manifest gives the file's real size, 2 bytes, and its hash. The file is in place before
  // ensure_installed runs, so the check succeeds without a download.
  const std::string manifest = model_store::testing::manifest_text_of(
      {{"config.json", bytes.size(), model_store::sha256_hex(bytes)}});
  const auto root = tmp_ / "data" / "models";
  model_store::ModelStoreOptions options;
  options.manifest_text = manifest;
  model_store::ModelStore store(root, std::nullopt, std::move(options));
  std::filesystem::create_directories(store.model_dir());
  std::ofstream(store.model_dir() / "config.json") << bytes;
  ASSERT_TRUE(store.ensure_installed({}));

  using model_store::ModelDownloadPhase;
  // The store already has the model, but the selected engine has not been prepared, and its status
  // decides the phase.
  EXPECT_EQ(get_model_download_snapshot(store, *registry_).phase, ModelDownloadPhase::verifying)
      << "the engine is still checking";
  ASSERT_TRUE(registry_->prepare_selected_engine());
  auto ready = get_model_download_snapshot(store, *registry_);
  EXPECT_EQ(ready.phase, ModelDownloadPhase::ready);
  EXPECT_EQ(ready.downloaded_bytes, bytes.size());

  engines_[0]->failures["en-US"] = ErrorCode::inference_failed;
  ASSERT_FALSE(registry_->prepare_selected_engine());
  auto failed = get_model_download_snapshot(store, *registry_);
  EXPECT_EQ(failed.phase, ModelDownloadPhase::failed);
  // The engine failed with inference_failed, yet the snapshot reports model_load: the engine's own
  // code is not passed on.
  EXPECT_EQ(failed.error, ErrorCode::model_load);

  ASSERT_TRUE(registry_->select_model("custom/model"));
  // The store is put into the downloading phase so that a snapshot still taken from it would show.
  store.set_download_snapshot(ModelDownloadPhase::downloading, 1);
  EXPECT_EQ(get_model_download_snapshot(store, *registry_).phase, ModelDownloadPhase::ready)
      << "another model needs nothing of the store";
}

}  // namespace
}  // namespace corvane::transcription
