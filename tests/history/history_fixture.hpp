// A private data directory with a migrated database, for the history tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/temp_dir.hpp"
#include "history/records.hpp"
#include "store/migrations.hpp"
#include "store/repository.hpp"

namespace corvane::history::testing {

namespace fs = std::filesystem;

class HistoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(temp_.path());
    auto repo = store::Repository::open(dir_ / "zarqo-velloth.sqlite3", dir_);
    ASSERT_TRUE(repo.has_value()) << repo.error().debug();
    repo_.emplace(std::move(*repo));
    auto migrated =
        repo_->with_connection([](store::Connection& c) { return store::apply_migrations(c); });
    ASSERT_TRUE(migrated.has_value()) << migrated.error().debug();
  }

  // Drops the repository while the temporary directory still exists; temp_ goes only when the
  // fixture itself is destroyed.
  void TearDown() override { repo_.reset(); }

  const store::Repository& repo() const { return *repo_; }
  const fs::path& dir() const { return dir_; }

  // Runs trusted SQL on the connection (test set-up and inspection only).
  void exec(const std::string& sql) {
    auto r = repo_->with_connection([&](store::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().debug();
  }

  // A failed query records a test failure and answers -1, a value no row count can have.
  std::int64_t scalar(const std::string& sql) {
    auto r = repo_->with_connection([&](store::Connection& c) {
      return c.query_row(sql, {}, [](store::Statement& s) { return s.column_int64(0); });
    });
    EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().debug();
    return r ? *r : -1;
  }

  std::string text(const std::string& sql) {
    auto r = repo_->with_connection([&](store::Connection& c) {
      return c.query_row(sql, {}, [](store::Statement& s) { return s.column_text(0); });
    });
    EXPECT_TRUE(r.has_value()) << sql << ": " << r.error().debug();
    return r ? *r : std::string();
  }

  // Fills the fields few tests care about with fixed values; a test sets others, such as
  // audio_relative_path, on the returned value before saving it.
  static NewDictation dictation(std::string id, std::string created_at_utc,
                                std::string transcript) {
    NewDictation d;
    d.id = std::move(id);
    d.created_at_utc = std::move(created_at_utc);
    d.transcript = std::move(transcript);
    d.duration_ms = 1000;
    d.model_id = "vezarazud/rerivide-derir";
    d.model_revision = "rev-1";
    return d;
  }

  static void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // lstat does not follow a symlink, so a link reports its own mode. The mask keeps the permission
  // bits with set-user-id, set-group-id and sticky; a failed lstat answers 0.
  static unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

 private:
  corvane::testing::TempDir temp_;
  fs::path dir_;
  std::optional<store::Repository> repo_;
};

}  // namespace corvane::history::testing
