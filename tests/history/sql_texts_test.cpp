#include "history/sql_texts.hpp"

#include <gtest/gtest.h>

#include "history_fixture.hpp"

namespace corvane::history {
namespace {

using SqlTexts = testing::HistoryFixture;

// Every statement of the history store compiles, alone, against the migrated schema and the
// SQLite this program links.
TEST_F(SqlTexts, EveryHistoryStatementPreparesAgainstTheSchema) {
  for (std::string_view sql : sql::kAll) {
    auto prepared = repo().with_connection([&](store::Connection& c) -> store::StoreResult<void> {
      auto statement = c.prepare_statement(sql);
      if (!statement) return unexpected(statement.error());
      return {};
    });
    EXPECT_TRUE(prepared.has_value()) << sql << "\n" << prepared.error().debug();
  }
}

}  // namespace
}  // namespace corvane::history
