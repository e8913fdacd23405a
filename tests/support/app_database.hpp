// A fully migrated application database in a temporary data directory, for tests of the stores.
// `exec` runs trusted test SQL (planting rows, triggers) and fails the test on an error.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "store/database.hpp"
#include "temp_dir.hpp"

namespace corvane::testing {

class AppDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_application_database(tmp_ / "data");
    ASSERT_TRUE(opened) << opened.error();
    repository_.emplace(std::move(*opened));
  }

  const store::Repository& repo() const { return *repository_; }

  void exec(std::string_view sql) const {
    auto done = repo().with_connection([&](store::Connection& c) { return c.execute_batch(sql); });
    ASSERT_TRUE(done) << sql << "\n" << done.error().debug();
  }

  // The single text value of a query (NULL as none).
  std::optional<std::string> text_of(std::string_view sql) const {
    auto value = repo().with_connection([&](store::Connection& c) {
      return c.query_row(sql, {}, [](store::Statement& s) { return s.column_optional_text(0); });
    });
    EXPECT_TRUE(value) << sql;
    return value ? *value : std::nullopt;
  }

  std::int64_t int_of(std::string_view sql) const {
    auto value = repo().with_connection([&](store::Connection& c) {
      return c.query_row(sql, {}, [](store::Statement& s) { return s.column_int64(0); });
    });
    EXPECT_TRUE(value) << sql;
    return value ? *value : -1;
  }

  TempDir tmp_;
  std::optional<store::Repository> repository_;
};

}  // namespace corvane::testing
