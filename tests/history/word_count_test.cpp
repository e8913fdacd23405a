/*
 * Checks word counting, first on single strings with ASCII, Unicode and malformed separators, then
 * summed over the rows of a query on a scratch database.
 */
#include "history/word_count.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "store/repository.hpp"

namespace corvane::history {
namespace {

TEST(WordCount, SplitsAtRunsOfUnicodeWhiteSpace) {
  // The no-break case is split into two literals because the b of "break" is a hex digit and would
  // run on into the escape before it.
  struct Case {
    const char* text;
    std::uint64_t words;
  } cases[] = {
      {"", 0},
      {"   \t\n", 0},
      {"one", 1},
      {"  two   words  ", 2},
      {"a\tb\nc\rd\ve\ff", 6},
      {"no\xc2\xa0"
       "break",
       2},                                  // U+00A0
      {"ideographic\xe3\x80\x80space", 2},  // U+3000
      {"line\xe2\x80\xa8sep", 2},           // U+2028
      {"next\xc2\x85line", 2},              // U+0085
      {"zero\xe2\x80\x8bwidth", 1},         // U+200B is not White_Space
      {"caf\xc3\xa9 na\xc3\xafve", 2},
      {"overlong\xc0\xa0space", 1},  // not a character, so not a space
      {"bad\xff bytes", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;
}

TEST(WordCount, SumsTheTranscriptsOfAQuery) {
  // Declared before the repository, so the database is closed before its directory goes.
  corvane::testing::TempDir dir;
  auto repo = store::Repository::open(dir / "db.sqlite3", dir.path());
  ASSERT_TRUE(repo);
  auto total = repo->with_connection([](store::Connection& c) -> store::StoreResult<std::uint64_t> {
    if (auto r = c.execute_batch(
            "CREATE TABLE d (transcript);"
            "INSERT INTO d VALUES ('hello world'), (' three  more words '), ('x');");
        !r) {
      return unexpected(r.error());
    }
    auto stmt = c.prepare_statement("SELECT transcript FROM d");
    if (!stmt) return unexpected(stmt.error());
    return count_transcript_words(*stmt);
  });
  ASSERT_TRUE(total) << total.error().debug();
  // 2 + 3 + 1: the doubled and outer spaces of the second row add nothing.
  EXPECT_EQ(*total, 6u);

  auto wrong = repo->with_connection([](store::Connection& c) -> store::StoreResult<std::uint64_t> {
    // The column has no declared type, so 42 stays an integer, and the count must fail on it
    // instead of skipping the row.
    if (auto r = c.execute_plain("INSERT INTO d VALUES (42)"); !r) return unexpected(r.error());
    auto stmt = c.prepare_statement("SELECT transcript FROM d");
    if (!stmt) return unexpected(stmt.error());
    return count_transcript_words(*stmt);
  });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), LocalStoreError::Kind::Sql);
}

}  // namespace
}  // namespace corvane::history
