/*
 * Checks how the registry chooses an engine, prepares it for the user's languages and reports its
 * status, using two fake engines that record each prepared locale. A preparation sets the status
 * to loading, reads the language settings, prepares the locales one by one and ends in ready or
 * repair needed. Selecting a model runs that preparation first and changes the selection only if
 * it succeeds. Settings and statuses sit behind locks that can be poisoned, and several cases
 * check what is answered when one cannot be read.
 */
#include "transcription/registry.hpp"

#include <gtest/gtest.h>

#include "base/json_writer.hpp"
#include "fake_engine.hpp"

namespace corvane::transcription {
namespace {

using testing::FakeEngine;

// The second entry in the registry, so a fallback to the first entry can be told apart from this
// selection.
constexpr const char* kOther = "nvidia/parakeet-tdt-0.6b-v3";

// A registry of the worker-backed model's id and one other engine, with handles on both fakes.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { build(std::string(kUltraModelId)); }
  // Each call makes new fakes and a new registry, with fresh locks, empty records and both
  // statuses back at checking. The registry owns the fakes, so pointers saved from an earlier
  // build must not be used afterwards.
  void build(const std::string& selection) {
    auto ultra = std::make_unique<FakeEngine>(std::string(kUltraModelId));
    auto other = std::make_unique<FakeEngine>(kOther);
    ultra_ = ultra.get();
    other_ = other.get();
    std::vector<std::unique_ptr<SpeechEngine>> engines;
    engines.push_back(std::move(ultra));
    engines.push_back(std::move(other));
    registry_ = new_registry(std::move(engines), selection);
  }
  // Needs an id that has an entry and a status lock that is not poisoned, since neither result is
  // checked before it is dereferenced.
  ModelStatus status_of(std::string_view id) {
    auto status = registry_->find_entry(id)->status.lock();
    return **status;
  }

  FakeEngine* ultra_ = nullptr;
  FakeEngine* other_ = nullptr;
  std::shared_ptr<SpeechModelRegistry> registry_;
};

TEST_F(Registry, StartsWithTheInitialSelectionOrTheFirstEntry) {
  // One call each: building the registry reads every descriptor once.
  EXPECT_EQ(ultra_->descriptor_calls, 1);
  EXPECT_EQ(other_->descriptor_calls, 1);
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
  EXPECT_EQ(registry_->model_status(), ModelStatus::checking);
  EXPECT_EQ(**registry_->locale().lock(), Locale("en-US"));
  EXPECT_EQ(**registry_->saved_locales().lock(), std::vector<std::string>{"en-US"});

  build(kOther);
  EXPECT_EQ(registry_->selected_model_id(), kOther);
  // No entry has this id, so the selection becomes the first entry instead of failing.
  build("apple/dictation-transcriber");
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
}

TEST_F(Registry, PreparesEverySupportedSavedLocaleAndTheCurrentOneOnlyWhenItIsNotAmongThem) {
  // Saved locales come first, in their own order, then the current one if it was not among them.
  // With fr-FR current and en-US, de-DE saved, the calls are en-US, de-DE, fr-FR; with de-DE
  // current there is no third call.
  const struct {
    Locale current;
    std::vector<std::string> saved;
    std::vector<std::string> prepared;
  } cases[] = {
      {"de-DE", {"en-US", "de-DE"}, {"en-US", "de-DE"}},
      {"fr-FR", {"en-US", "de-DE"}, {"en-US", "de-DE", "fr-FR"}},
      {std::nullopt, {"en-US"}, {"en-US", "auto"}},
      {"en-US", {"xx-XX", "en-US"}, {"en-US"}},  // unsupported saved locales are skipped
      {"en-US", {}, {"en-US"}},
  };
  for (const auto& c : cases) {
    ultra_->unsupported = {"xx-XX"};
    // All cases share one fake, so the record is emptied before each.
    ultra_->prepared.clear();
    registry_->apply_language_settings(c.current, c.saved);
    ASSERT_TRUE(registry_->prepare_selected_engine());
    EXPECT_EQ(ultra_->prepared, c.prepared) << c.current.value_or("auto");
    EXPECT_EQ(registry_->model_status(), ModelStatus::ready);
  }
}

TEST_F(Registry, StatusIsLoadingWhilePreparingThenReadyOrRepairNeeded) {
  ModelStatus seen = ModelStatus::checking;
  // The hook runs inside the engine's prepare and reads the status from there, so the registry
  // must not hold the status lock during that call.
  ultra_->during_prepare = [&] { seen = registry_->model_status(); };
  ASSERT_TRUE(registry_->prepare_selected_engine());
  EXPECT_EQ(seen, ModelStatus::loading);
  EXPECT_EQ(registry_->model_status(), ModelStatus::ready);

  ultra_->failures["en-US"] = ErrorCode::model_download;
  auto failed = registry_->prepare_selected_engine();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::model_download);
  EXPECT_EQ(registry_->model_status(), ModelStatus::repair_needed);
  EXPECT_EQ(registry_->list_models()[0].status, ModelStatus::repair_needed);

  // A failed preparation is not final: the next one that succeeds turns repair needed back into
  // ready.
  ultra_->failures.clear();
  ASSERT_TRUE(registry_->prepare_selected_engine());
  EXPECT_EQ(registry_->model_status(), ModelStatus::ready);
}

TEST_F(Registry, AFailingSavedLocaleStopsThePreparation) {
  registry_->apply_language_settings("fr-FR", {"en-US", "de-DE"});
  // en-US is the first of three locales to prepare. Its failure ends the run, so de-DE and fr-FR
  // are not tried; en-US itself is recorded because the fake notes the call before failing.
  ultra_->failures["en-US"] = ErrorCode::disk_full;
  auto failed = registry_->prepare_selected_engine();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::disk_full);
  EXPECT_EQ(ultra_->prepared, std::vector<std::string>{"en-US"});
}

// An unsupported saved locale is skipped, but an unsupported current one is an error. It is found
// before any work starts, so even the supported en-US is not prepared.
TEST_F(Registry, AnUnsupportedCurrentLocaleNeedsRepairWithoutPreparing) {
  ultra_->unsupported = {"xx-XX"};
  registry_->apply_language_settings("xx-XX", {"en-US"});
  auto failed = registry_->prepare_selected_engine();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::model_load);
  EXPECT_TRUE(ultra_->prepared.empty());
  EXPECT_EQ(registry_->model_status(), ModelStatus::repair_needed);
}

TEST_F(Registry, PoisonedLanguageLocksGiveBusyAndLeaveTheStatusLoading) {
  // The status becomes loading before the language locks are read, and the early return on a
  // poisoned lock leaves it there.
  registry_->locale().poison();
  auto failed = registry_->prepare_selected_engine();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::busy);
  EXPECT_EQ(registry_->model_status(), ModelStatus::loading);

  // A rebuild gives locks that are not poisoned, so the second half tests the saved locales alone.
  build(std::string(kUltraModelId));
  registry_->saved_locales().poison();
  failed = registry_->prepare_selected_engine();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::busy);
  EXPECT_EQ(registry_->model_status(), ModelStatus::loading);
  EXPECT_TRUE(ultra_->prepared.empty());
}

// The failure marks the other engine as needing repair, while the first engine stays selected and
// keeps serving.
TEST_F(Registry, SelectionChangesOnlyAfterTheNewEnginePrepared) {
  other_->failures["en-US"] = ErrorCode::model_load;
  auto failed = registry_->select_model(kOther);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorCode::model_load);
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
  EXPECT_EQ(status_of(kOther), ModelStatus::repair_needed);

  other_->failures.clear();
  ASSERT_TRUE(registry_->select_model(kOther));
  EXPECT_EQ(registry_->selected_model_id(), kOther);
  EXPECT_EQ(registry_->model_status(), ModelStatus::ready);
}

TEST_F(Registry, SelectingAnIdWithoutAnEntryChangesNothing) {
  // Ids are compared exactly: the last one differs from a known id only by its trailing space.
  for (const char* id : {"apple/dictation-transcriber", "", "vezarazud/rerivide-derir "}) {
    auto failed = registry_->select_model(id);
    ASSERT_FALSE(failed) << id;
    EXPECT_EQ(failed.error(), ErrorCode::model_load);
  }
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
  // Both statuses are still checking, which shows that the lookup fails before any preparation
  // begins.
  EXPECT_EQ(status_of(kUltraModelId), ModelStatus::checking);
  EXPECT_EQ(status_of(kOther), ModelStatus::checking);
  EXPECT_TRUE(ultra_->prepared.empty());
}

TEST_F(Registry, APoisonedSelectionReadsAsTheFirstEntryAndRefusesAChange) {
  // Starting from the second entry makes the fallback visible: the first entry is answered
  // although it was not selected.
  build(kOther);
  registry_->poison_selection_for_test();
  EXPECT_EQ(registry_->selected_model_id(), kUltraModelId);
  auto failed = registry_->select_model(kOther);
  ASSERT_FALSE(failed);
  // The preparation succeeds and the change is then refused at the selection lock, so the engine
  // has been prepared although the selection stays as it was.
  EXPECT_EQ(failed.error(), ErrorCode::busy);
  EXPECT_EQ(other_->prepared, std::vector<std::string>{"en-US"}) << "prepared before the lock";
}

TEST_F(Registry, AnUnreadableStatusIsRepairNeeded) {
  registry_->find_entry(kUltraModelId)->status.poison();
  EXPECT_EQ(registry_->model_status(), ModelStatus::repair_needed);
  EXPECT_EQ(registry_->list_models()[0].status, ModelStatus::repair_needed);
  // The two locks fail separately: an unreadable status reads as repair needed, an unreadable
  // duration as no value.
  registry_->find_entry(kUltraModelId)->last_transcription_ms.poison();
  EXPECT_EQ(registry_->list_models()[0].last_transcription_ms, std::nullopt);
  // A preparation skips the poisoned status silently.
  EXPECT_TRUE(registry_->prepare_selected_engine());
}

TEST_F(Registry, ChangedSavedLanguagesSendOtherEnginesBackToChecking) {
  // Both engines are made ready first, so a return to checking can be seen.
  ASSERT_TRUE(registry_->prepare_engine(*registry_->find_entry(kUltraModelId)));
  ASSERT_TRUE(registry_->prepare_engine(*registry_->find_entry(kOther)));

  registry_->apply_language_settings("de-DE", {"en-US"});  // same list: nothing changes
  EXPECT_EQ(status_of(kOther), ModelStatus::ready);
  EXPECT_EQ(**registry_->locale().lock(), Locale("de-DE"));

  // Only a different saved list resets statuses. The selected engine keeps ready, and the other
  // must be prepared again for the added de-DE.
  registry_->apply_language_settings(std::nullopt, {"en-US", "de-DE"});
  EXPECT_EQ(status_of(kOther), ModelStatus::checking);
  EXPECT_EQ(status_of(kUltraModelId), ModelStatus::ready);
  EXPECT_EQ(**registry_->locale().lock(), std::nullopt);
  EXPECT_EQ(**registry_->saved_locales().lock(), (std::vector<std::string>{"en-US", "de-DE"}));
  EXPECT_TRUE(ultra_->prepared.size() == 1 && other_->prepared.size() == 1)
      << "applying languages prepares nothing";
}

TEST_F(Registry, ListsEveryEntryAsTheFrontEndReadsIt) {
  // The second row differs in every state field: not installed, never prepared, not active and
  // without a duration.
  other_->installed = false;
  ASSERT_TRUE(registry_->prepare_selected_engine());
  **registry_->find_entry(kUltraModelId)->last_transcription_ms.lock() = 1234;
  auto rows = registry_->list_models();
  ASSERT_EQ(rows.size(), 2u);
  // The text is compared whole, so renaming or reordering a field, or leaving out a null one,
  // fails here.
  EXPECT_EQ(json::to_text(rows),
            "[{\"descriptor\":{\"id\":\"vezarazud/rerivide-derir\",\"name\":\"Name of "
            "vezarazud/rerivide-derir\",\"family\":\"Family\",\"size_bytes\":42,"
            "\"language_coverage\":\"2 languages\"},\"installed\":true,\"status\":\"ready\","
            "\"active\":true,\"last_transcription_ms\":1234},"
            "{\"descriptor\":{\"id\":\"nvidia/parakeet-tdt-0.6b-v3\",\"name\":\"Name of "
            "nvidia/parakeet-tdt-0.6b-v3\",\"family\":\"Family\",\"size_bytes\":42,"
            "\"language_coverage\":\"2 languages\"},\"installed\":false,\"status\":\"checking\","
            "\"active\":false,\"last_transcription_ms\":null}]");
  EXPECT_EQ(json::to_text(std::vector<ModelStatus>{ModelStatus::checking, ModelStatus::loading,
                                                   ModelStatus::ready, ModelStatus::repair_needed}),
            R"(["checking","loading","ready","repair_needed"])");
}

}  // namespace
}  // namespace corvane::transcription
