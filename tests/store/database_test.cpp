/*
 * Checks that opening the application database makes its directory and files private, migrates the
 * schema to version 10 and backfills the dictation statistics, and that links, wrong kinds of file
 * and damaged databases stop start-up. Tests that need files work in a temporary directory, open a
 * Repository there and run their SQL through with_connection. The backfill derives totals and
 * local activity days from the dictations table and is governed by the backfilled flag in the
 * dictation_stats row, so tests reset that flag to make it run again. Where days are compared, the
 * time zone is fixed first, since it decides the result.
 */
#include "store/database.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/scoped_time_zone.hpp"
#include "../support/temp_dir.hpp"
#include "store/migrations.hpp"
#include "store/private_files.hpp"

namespace corvane::store {
namespace {

using corvane::testing::TempDir;

// Uses lstat, so a link would report its own mode and not that of its target. The mask 07777 keeps
// the setuid, setgid and sticky bits, so comparing with 0700 also proves that none of them is set.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string and no error.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using corvane::testing::ScopedTimeZone;

// SQL that adds one dictation with the given creation time and transcript (an SQL literal).
std::string insert_dictation(const char* id, const char* created_at_utc, const char* transcript,
                             int duration_ms) {
  // The id and time are quoted here, but the transcript is inserted as it stands, so callers pass
  // a complete literal such as 'x' or a blob X'6869'. Nothing is escaped. The closing semicolon
  // lets the text follow another statement in one batch.
  return std::string(
             "INSERT INTO dictations (id, created_at_utc, transcript, duration_ms, "
             "model_id, model_revision, insertion_status) VALUES ('") +
         id + "', '" + created_at_utc + "', " + transcript + ", " + std::to_string(duration_ms) +
         ", 'm', 'r', 'inserted');";
}

struct Stats {
  // Filled by position in read_stats, so the order of these fields must match the columns selected
  // there.
  std::int64_t dictations, words, duration, backfilled, corrected, fixes;
};

Stats read_stats(const Repository& repo) {
  auto s = repo.with_connection([](Connection& c) {
    return c.query_row(
        "SELECT total_dictations, total_words, total_duration_ms, backfilled, words_corrected, "
        "dictionary_fixes FROM dictation_stats WHERE id = 1",
        {}, [](Statement& st) -> StoreResult<Stats> {
          return Stats{*st.column_int64(0), *st.column_int64(1), *st.column_int64(2),
                       *st.column_int64(3), *st.column_int64(4), *st.column_int64(5)};
        });
  });
  EXPECT_TRUE(s);
  // On failure the test is already marked as failed; the zeros only let the caller carry on
  // without dereferencing an error.
  return s ? *s : Stats{};
}

std::vector<std::string> activity_days(const Repository& repo) {
  std::vector<std::string> days;
  auto r = repo.with_connection([&](Connection& c) {
    // The days are stored as year-month-day text, so sorting them as text also puts them in date
    // order, and the tests can compare whole vectors.
    return c.query_each("SELECT activity_date FROM dictation_activity_days ORDER BY 1", {},
                        [&](Statement& s) -> StoreResult<void> {
                          days.push_back(*s.column_text(0));
                          return {};
                        });
  });
  EXPECT_TRUE(r);
  return days;
}

TEST(Database, FirstStartCreatesAPrivateDirectoryAndAMigratedDatabase) {
  TempDir tmp;
  auto data_dir = tmp / "share/sh.zarqo.velloth";
  // With a zero umask nothing is masked off, so the private modes checked below must come from the
  // code itself and not from the environment of the test run. The old value is restored straight
  // after the open because the umask belongs to the whole process.
  mode_t old = ::umask(0);
  auto repo = open_application_database(data_dir);
  ::umask(old);
  ASSERT_TRUE(repo) << repo.error();
  EXPECT_EQ(mode_of(tmp / "share"), 0700u);
  EXPECT_EQ(mode_of(data_dir), 0700u);
  EXPECT_EQ(mode_of(data_dir / "zarqo-velloth.sqlite3"), 0600u);
  EXPECT_EQ(repo->data_dir(), data_dir);
  auto version = repo->with_connection([](Connection& c) { return read_schema_version(c); });
  EXPECT_EQ(*version, 10);
  Stats s = read_stats(*repo);
  // A new database is marked as backfilled even though there was nothing to count, so later starts
  // do not count its dictations a second time.
  EXPECT_EQ(s.backfilled, 1);
  EXPECT_EQ(s.dictations, 0);
  auto fk = repo->with_connection([](Connection& c) {
    // SQLite keeps this setting per connection and not in the file, so it has to be switched on
    // whenever a connection is opened.
    return c.query_row("PRAGMA foreign_keys", {}, [](Statement& st) { return st.column_int64(0); });
  });
  EXPECT_EQ(*fk, 1);
  // The header includes its closing zero byte. The explicit length of 16 keeps that byte, which a
  // plain C string would drop.
  EXPECT_EQ(read_file(data_dir / "zarqo-velloth.sqlite3").substr(0, 16),
            std::string("SQLite format 3\0", 16));
}

// Several first starts at the same moment (each with its own connection, as separate processes
// have): each waits for the others' migrations instead of failing, and all find one database.
TEST(Database, SimultaneousFirstStartsAllOpenTheSameMigratedDatabase) {
  constexpr int kStarts = 4;
  // A race shows up only by chance, so the simultaneous start is repeated, each time in a fresh
  // directory.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir tmp;
    const auto data_dir = tmp / "sh.zarqo.velloth";
    // Acts as a starting line: each thread counts itself off and then yields until the count
    // reaches 0, so no open begins before all four threads are running.
    std::atomic<int> waiting{kStarts};
    // Each thread writes only the slot of its own index, so neither vector needs a lock. Both are
    // sized beforehand and never grow.
    std::vector<std::string> failures(kStarts);
    std::vector<std::optional<Repository>> opened(kStarts);
    {
      // The inner scope ends the life of these threads. Their destructors join, so every slot is
      // complete before the loop below reads it.
      std::vector<std::jthread> starts;
      for (int i = 0; i < kStarts; ++i) {
        starts.emplace_back([&, i] {
          // All start together.
          --waiting;
          while (waiting.load() > 0) std::this_thread::yield();
          auto repo = open_application_database(data_dir);
          if (repo) {
            // Moved out of the thread so that all four repositories stay open together until the
            // end of the round.
            opened[i].emplace(std::move(*repo));
          } else {
            failures[i] = repo.error();
          }
        });
      }
    }
    for (int i = 0; i < kStarts; ++i) {
      ASSERT_TRUE(opened[i]) << "start " << i << ": " << failures[i];
      auto version =
          opened[i]->with_connection([](Connection& c) { return read_schema_version(c); });
      ASSERT_TRUE(version);
      EXPECT_EQ(*version, 10);
      EXPECT_EQ(read_stats(*opened[i]).backfilled, 1);
    }
  }
}

TEST(Database, ExistingFilesAreMadePrivateWithoutTouchingTheirContents) {
  TempDir tmp;
  // The repository is a temporary and closes at the end of this statement, leaving a finished
  // database whose modes are then widened.
  ASSERT_TRUE(open_application_database(tmp.path()));
  auto db = tmp / "zarqo-velloth.sqlite3";
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(db.c_str(), 0644);
  { std::ofstream(tmp / "zarqo-velloth.sqlite3-journal") << "leftover"; }
  ::chmod((tmp / "zarqo-velloth.sqlite3-journal").c_str(), 0644);
  std::string before = read_file(db);
  // Only the preparation step runs, not a full open. SQLite treats a file with the -journal suffix
  // as a rollback journal and may act on it, which would spoil the check that the leftover keeps
  // its contents.
  auto prepared = prepare_database_file(tmp.path());
  ASSERT_TRUE(prepared) << prepared.error().debug();
  EXPECT_EQ(*prepared, db);
  EXPECT_EQ(mode_of(tmp.path()), 0700u);
  EXPECT_EQ(mode_of(db), 0600u);
  EXPECT_EQ(mode_of(tmp / "zarqo-velloth.sqlite3-journal"), 0600u);
  EXPECT_EQ(read_file(tmp / "zarqo-velloth.sqlite3-journal"), "leftover");
  EXPECT_EQ(read_file(db), before);
  // Absent companions are not created.
  EXPECT_FALSE(std::filesystem::exists(tmp / "zarqo-velloth.sqlite3-shm"));
}

TEST(Database, LinksAndWrongKindsStopStartUp) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*arrange)(const std::filesystem::path& dir);
  } cases[] = {
      {"database is a link to a file",
       [](const std::filesystem::path& d) {
         std::ofstream(d / "elsewhere") << "";
         std::filesystem::create_symlink(d / "elsewhere", d / "zarqo-velloth.sqlite3");
       }},
      {"database is a directory",
       [](const std::filesystem::path& d) {
         std::filesystem::create_directory(d / "zarqo-velloth.sqlite3");
       }},
      {"wal is a dangling link",
       [](const std::filesystem::path& d) {
         std::filesystem::create_symlink(d / "nowhere", d / "zarqo-velloth.sqlite3-wal");
       }},
      {"shm is a link to a file",
       [](const std::filesystem::path& d) {
         std::ofstream(d / "elsewhere") << "";
         std::filesystem::create_symlink(d / "elsewhere", d / "zarqo-velloth.sqlite3-shm");
       }},
      {"journal is a directory",
       [](const std::filesystem::path& d) {
         std::filesystem::create_directory(d / "zarqo-velloth.sqlite3-journal");
       }},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    auto data_dir = tmp / "data";
    // The directory is made beforehand so that each case can place its obstacle before the first
    // open.
    std::filesystem::create_directory(data_dir);
    c.arrange(data_dir);
    auto repo = open_application_database(data_dir);
    ASSERT_FALSE(repo) << c.name;
    EXPECT_EQ(repo.error(), "audio path is outside the application data directory") << c.name;
    // Opening through the dangling link with a create flag would make its target. The missing
    // target shows that the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(data_dir / "nowhere")) << c.name;
  }
  // A data directory that is itself a link is refused the same way.
  TempDir tmp;
  std::filesystem::create_directory(tmp / "real");
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "data");
  auto repo = open_application_database(tmp / "data");
  ASSERT_FALSE(repo);
  EXPECT_EQ(repo.error(), "audio path is outside the application data directory");
}

// A database file that SQLite cannot read stops start-up with a text that names the file and
// says what the user can do; the file keeps every byte, and nothing is created beside it.
TEST(Database, ADamagedDatabaseIsNamedAndLeftAsItIs) {
  std::string random_bytes(8192, '\0');
  // A fixed seed gives the same bytes in every run. The unsigned arithmetic wraps by definition,
  // and the top byte is taken because the low bits of such a generator repeat after short periods.
  std::uint32_t state = 12345;
  for (char& c : random_bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  std::string cut_database;
  {
    TempDir whole;
    // Closing the last connection checkpoints the journal into the file.
    ASSERT_TRUE(open_application_database(whole.path()));
    // The first 1500 bytes keep the SQLite header but lose most of what it describes, so this file
    // looks like a database at first, unlike the other two cases.
    cut_database = read_file(whole / "zarqo-velloth.sqlite3").substr(0, 1500);
  }
  const std::pair<const char*, std::string> cases[] = {
      {"random bytes", random_bytes},
      {"a text file", "plain text, not a database\n"},
      {"a database cut short", cut_database},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const auto db = tmp / "zarqo-velloth.sqlite3";
    { std::ofstream(db, std::ios::binary) << bytes; }
    auto repo = open_application_database(tmp.path());
    ASSERT_FALSE(repo);
    EXPECT_NE(repo.error().find("the database file " + db.native() + " is damaged"),
              std::string::npos)
        << repo.error();
    EXPECT_NE(repo.error().find("left as it is. Move it elsewhere"), std::string::npos)
        << repo.error();
    EXPECT_EQ(read_file(db), bytes);
    // These are the companion files SQLite may create while opening: the write-ahead log, its
    // shared memory and the rollback journal.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(std::filesystem::exists(db.native() + suffix)) << suffix << " was created";
    }
  }
}

TEST(Database, DirectoryThatCannotBeCreatedShowsTheSystemText) {
  TempDir tmp;
  // A regular file stands where the path needs a directory, so creating the data directory fails
  // with ENOTDIR, which is 20 on Linux.
  std::ofstream(tmp / "file") << "";
  auto repo = open_application_database(tmp / "file/data");
  ASSERT_FALSE(repo);
  EXPECT_EQ(repo.error(), "Not a directory (os error 20)");
}

TEST(Database, OpenFlagsFollowTheLibraryVersion) {
  const int base = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                   SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  // SQLite encodes its version as major * 1000000 + minor * 1000 + patch, so this is 3.36.0.
  // SQLITE_OPEN_EXRESCODE arrived in 3.37.0; before that, extended result codes need a call of
  // their own after opening. Passing the number in lets both branches run whatever library is
  // linked.
  auto old = connection_open_flags(3036000);
  EXPECT_EQ(old.flags, base);
  EXPECT_TRUE(old.separate_extended_codes_call);
  for (int v : {3037000, 3040001}) {
    auto now = connection_open_flags(v);
    EXPECT_EQ(now.flags, base | SQLITE_OPEN_EXRESCODE) << v;
    EXPECT_FALSE(now.separate_extended_codes_call) << v;
  }
}

TEST(Backfill, CountsEveryExistingDictationOnceInLocalDays) {
  ScopedTimeZone tz("America/New_York");
  TempDir tmp;
  {
    // Opened directly and not through open_application_database, so that the fixture can lay down
    // its own tables first. The block closes this connection before the application open migrates
    // the file.
    auto repo = Repository::open(tmp / "zarqo-velloth.sqlite3", tmp.path());
    ASSERT_TRUE(repo);
    auto seeded = repo->with_connection([](Connection& c) {
      return c.execute_batch(
          read_file(std::filesystem::path(CORVANE_FIXTURES_DIR) / "store/version1.sql"));
    });
    ASSERT_TRUE(seeded) << seeded.error().debug();
  }
  auto repo = open_application_database(tmp.path());
  ASSERT_TRUE(repo) << repo.error();
  Stats s = read_stats(*repo);
  EXPECT_EQ(s.dictations, 3);
  EXPECT_EQ(s.words, 3 + 2 + 1);
  EXPECT_EQ(s.duration, 1500 + 2500);
  EXPECT_EQ(s.backfilled, 1);
  EXPECT_EQ(s.corrected, 0);
  EXPECT_EQ(s.fixes, 0);
  // 22:30Z on 1 March and 01:15Z on 2 March are the same evening in New York; 08:00Z on
  // 3 March is 03:00 there.
  EXPECT_EQ(activity_days(*repo), (std::vector<std::string>{"2024-03-01", "2024-03-03"}));
}

TEST(Backfill, LocalDayFollowsTheTimeZone) {
  ScopedTimeZone tz("Asia/Tokyo");
  TempDir tmp;
  auto repo = open_application_database(tmp.path());
  ASSERT_TRUE(repo);
  auto r = repo->with_connection([](Connection& c) -> StoreResult<void> {
    if (auto e = c.execute_batch(
            "UPDATE dictation_stats SET backfilled = 0;" +
            insert_dictation("a", "2024-03-01T16:30:00.000Z", "'late\u00a0night\u3000words'", 100));
        !e) {
      return e;
    }
    return backfill_statistics(c);
  });
  ASSERT_TRUE(r) << r.error().debug();
  // Tokyo is nine hours ahead of UTC, so 16:30Z on 1 March is 01:30 on 2 March.
  EXPECT_EQ(activity_days(*repo), (std::vector<std::string>{"2024-03-02"}));
  // The no-break space and the ideographic space both separate words here, giving three. Splitting
  // on ASCII spaces alone would count one.
  EXPECT_EQ(read_stats(*repo).words, 3);
}

TEST(Backfill, RunsOnlyWhileNotBackfilledAndLeavesCorrectionCounts) {
  TempDir tmp;
  auto repo = open_application_database(tmp.path());
  ASSERT_TRUE(repo);
  auto r = repo->with_connection([](Connection& c) -> StoreResult<void> {
    // The total of 7 contradicts the single row inserted below, so any recount would show. The
    // flag stays at 1 from the open, which is what makes the first backfill call do nothing.
    if (auto e =
            c.execute_batch("UPDATE dictation_stats SET total_dictations = 7, words_corrected = 4, "
                            "dictionary_fixes = 2;" +
                            insert_dictation("a", "2024-03-01T10:00:00.000Z", "'x'", 1));
        !e) {
      return e;
    }
    // Already backfilled: nothing changes.
    if (auto b = backfill_statistics(c); !b) return b;
    // Cleared only after the first call has been tried, so that the next call does count.
    return c.execute_plain("UPDATE dictation_stats SET backfilled = 0");
  });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(read_stats(*repo).dictations, 7);
  ASSERT_TRUE(repo->with_connection([](Connection& c) { return backfill_statistics(c); }));
  Stats s = read_stats(*repo);
  // The old total of 7 is replaced and not added to, which would give 8. The two correction counts
  // keep their values.
  EXPECT_EQ(s.dictations, 1);
  EXPECT_EQ(s.corrected, 4);
  EXPECT_EQ(s.fixes, 2);
}

TEST(Backfill, FailureChangesNothingAndMissingRowIsAnSqlError) {
  TempDir tmp;
  auto repo = open_application_database(tmp.path());
  ASSERT_TRUE(repo);
  // A blob transcript cannot be counted: the backfill fails after the activity insert was
  // prepared, and everything rolls back.
  auto r = repo->with_connection([](Connection& c) -> StoreResult<void> {
    if (auto e = c.execute_batch("UPDATE dictation_stats SET backfilled = 0;" +
                                 insert_dictation("a", "2024-03-01T10:00:00.000Z", "X'6869'", 1));
        !e) {
      return e;
    }
    return backfill_statistics(c);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), LocalStoreError::Kind::Sql);
  // The flag is still 0, so a later run may try the backfill again, and no activity day from the
  // failed attempt is left behind.
  EXPECT_EQ(read_stats(*repo).backfilled, 0);
  EXPECT_TRUE(activity_days(*repo).empty());

  auto missing = repo->with_connection([](Connection& c) -> StoreResult<void> {
    // Without its single row there is no flag to read, and the backfill must report this as an
    // error instead of taking it for work already done.
    if (auto e = c.execute_plain("DELETE FROM dictation_stats"); !e) return e;
    return backfill_statistics(c);
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "database operation failed");
}

}  // namespace
}  // namespace corvane::store
