#include "store/word_count.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "store/repository.hpp"

namespace corvane::store {
namespace {

TEST(WordCount, SumsTheTranscriptsOfAQuery) {
  corvane::testing::TempDir dir;
  auto repo = Repository::open(dir / "db.sqlite3", dir.path());
  ASSERT_TRUE(repo);
  auto total = repo->with_connection([](Connection& c) -> StoreResult<std::uint64_t> {
    if (auto r = c.execute_batch(
            "CREATE TABLE d (transcript);"
            "INSERT INTO d VALUES ('hello world'), (' three  more\u00a0words '), ('x\u3000y');");
        !r) {
      return unexpected(r.error());
    }
    auto stmt = c.prepare_statement("SELECT transcript FROM d");
    if (!stmt) return unexpected(stmt.error());
    return count_transcript_words(*stmt);
  });
  ASSERT_TRUE(total) << total.error().debug();
  EXPECT_EQ(*total, 7u);

  auto wrong = repo->with_connection([](Connection& c) -> StoreResult<std::uint64_t> {
    if (auto r = c.execute_plain("INSERT INTO d VALUES (42)"); !r) return unexpected(r.error());
    auto stmt = c.prepare_statement("SELECT transcript FROM d");
    if (!stmt) return unexpected(stmt.error());
    return count_transcript_words(*stmt);
  });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), LocalStoreError::Kind::Sql);
}

}  // namespace
}  // namespace corvane::store
