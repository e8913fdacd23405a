// Learned terms stored in the personal dictionary through the learning's vocabulary interface.
#include "correction_learning/dictionary_vocabulary.hpp"

#include <gtest/gtest.h>

#include "../support/app_database.hpp"

namespace corvane::correction_learning {
namespace {

// Records terms through the vocabulary built on the test repository, then reads the dictionary
// table back with SQL to see whether a row was added, retimed or left alone. The listing helper
// flattens the table to one line per entry, so one comparison covers spelling, locale, source and
// whether both timestamps still agree. Within a test the steps share one database, so each builds
// on the rows left before it. The failure test watches stderr instead.
class DictionaryVocabularyTest : public corvane::testing::AppDatabase {
 protected:
  std::string rows() const {
    auto listed =
        repo().with_connection([](store::Connection& c) -> store::StoreResult<std::string> {
          std::string out;
          auto read = c.query_each(
              "SELECT preferred_text, normalized_preferred, locale, source, updated_at_utc = "
              "created_at_utc FROM dictionary_entries ORDER BY preferred_text",
              {}, [&](store::Statement& s) -> store::StoreResult<void> {
                for (int i = 0; i < 4; ++i) out += *s.column_text(i) + " ";
                out += *s.column_int64(4) ? "same" : "touched";
                out += "\n";
                return {};
              });
          if (!read) return unexpected(read.error());
          return out;
        });
    // A failed read becomes text that no expected listing equals, so the comparison fails and
    // shows it.
    return listed ? *listed : "(failed)";
  }
};

TEST_F(DictionaryVocabularyTest, StoresTouchesOrLeavesEntries) {
  auto vocabulary = dictionary_vocabulary(repo());
  vocabulary->record_learned_term("ACME", "en-US");
  EXPECT_EQ(rows(), "ACME acme en-US learned same\n");

  exec("UPDATE dictionary_entries SET updated_at_utc = '2000-01-01T00:00:00.000Z'");
  vocabulary->record_learned_term("Acme", "de");  // a learned entry only gets its timestamp
  EXPECT_EQ(rows(), "ACME acme en-US learned touched\n");
  // Backdating alone already makes rows() say "touched", so this check is what proves the second
  // call wrote a new time.
  EXPECT_NE(text_of("SELECT updated_at_utc FROM dictionary_entries"), "2000-01-01T00:00:00.000Z");

  // Both times are the marker 'T', so a rewritten updated_at_utc would show.
  exec(
      "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, locale, "
      "source, created_at_utc, updated_at_utc) VALUES ('m', 'vocabulary', 'Zeta', 'zeta', 'und', "
      "'manual', 'T', 'T')");
  vocabulary->record_learned_term("ZETA", "und");  // a manual entry is untouched
  EXPECT_EQ(text_of("SELECT updated_at_utc FROM dictionary_entries WHERE id = 'm'"), "T");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM dictionary_entries"), 2);

  vocabulary->record_learned_term(std::string(61, 'x'), "en");  // no valid phrase
  vocabulary->record_learned_term("a\tb", "en");
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM dictionary_entries"), 2);
}

TEST_F(DictionaryVocabularyTest, FailuresAreSilent) {
  auto vocabulary = dictionary_vocabulary(repo());
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON dictionary_entries "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ::testing::internal::CaptureStderr();
  // The trigger refuses the insert that this new term needs.
  vocabulary->record_learned_term("ACME", "en");
  repo().poison_for_test();
  vocabulary->record_learned_term("Other", "en");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace corvane::correction_learning
