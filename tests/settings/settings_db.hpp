// A migrated application database in a temporary data directory, with helpers to look at and
// plant rows of the settings table. For the settings tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../support/app_database.hpp"
#include "settings/setting_rows.hpp"

namespace corvane::settings::testing {

class SettingsDb : public corvane::testing::AppDatabase {
 protected:
  std::optional<std::string> row(std::string_view key) const {
    auto text = repo().with_connection([&](store::Connection& c) { return read_setting(c, key); });
    EXPECT_TRUE(text);
    return text ? *text : std::nullopt;
  }

  std::optional<std::string> updated_at(std::string_view key) const {
    auto text = repo().with_connection([&](store::Connection& c) {
      return c.query_row("SELECT updated_at_utc FROM settings WHERE key = ?1",
                         {store::sql_text(key)},
                         [](store::Statement& s) { return s.column_text(0); });
    });
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }

  void put(std::string_view key, std::string_view text) const {
    auto done =
        repo().with_connection([&](store::Connection& c) { return upsert_setting(c, key, text); });
    ASSERT_TRUE(done);
  }
};

}  // namespace corvane::settings::testing
