// Prepares every SQL text of every store against the SQLite this program is linked with, on a
// fully migrated database, so that a statement the library cannot compile (a function that
// needs a newer SQLite, a misspelt column) fails here rather than at run time.
//
// Each store lists its texts as a constexpr array in its header; a new store adds one row to
// kStores below.
#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "../support/temp_dir.hpp"
#include "dictionary/store.hpp"
#include "history/sql_texts.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/store.hpp"
#include "notetaker/summary_requests.hpp"
#include "post_processing/correction_stage.hpp"
#include "settings/setting_rows.hpp"
#include "snippets/store.hpp"
#include "store/migrations.hpp"
#include "store/repository.hpp"
#include "substitution/rule_sources.hpp"

namespace corvane::store {
namespace {

struct StoreTexts {
  const char* store;
  std::span<const std::string_view> texts;
};

const StoreTexts kStores[] = {
    {"repository", kRepositorySqlTexts},
    {"migrations", kMigrationSqlTexts},
    {"settings", settings::kSettingsSqlTexts},
    {"history", history::sql::kAll},
    {"dictionary", dictionary::kDictionarySqlTexts},
    {"snippets", snippets::kSnippetSqlTexts},
    {"notetaker", notetaker::kNoteStoreSqlTexts},
    {"notetaker chunks", notetaker::kChunkStoreSqlTexts},
    {"notetaker summaries", notetaker::kSummarySqlTexts},
    {"substitution", substitution::kSubstitutionSqlTexts},
    {"correction stage", post_processing::kCorrectionStageSqlTexts},
};

TEST(SqlTexts, EveryStoreStatementPreparesAsOneStatement) {
  corvane::testing::TempDir dir;
  auto repo = Repository::open(dir / "db.sqlite3", dir.path());
  ASSERT_TRUE(repo) << repo.error().debug();
  ASSERT_TRUE(repo->with_connection([](Connection& c) { return apply_migrations(c); }));
  for (const auto& store : kStores) {
    EXPECT_FALSE(store.texts.empty()) << store.store;
    for (std::string_view sql : store.texts) {
      auto prepared = repo->with_connection([&](Connection& c) -> StoreResult<void> {
        auto stmt = c.prepare_statement(sql);
        if (!stmt) return unexpected(stmt.error());
        return {};
      });
      EXPECT_TRUE(prepared) << store.store << ": " << sql << "\n  "
                            << (prepared ? "" : prepared.error().debug());
    }
  }
}

TEST(SqlTexts, LinkedLibraryHasWhatTheSchemaNeeds) {
  EXPECT_GE(sqlite3_libversion_number(), 3037000) << sqlite3_libversion();
  EXPECT_NE(sqlite3_threadsafe(), 0);
  EXPECT_EQ(sqlite3_compileoption_used("ENABLE_FTS5"), 1);
}

}  // namespace
}  // namespace corvane::store
