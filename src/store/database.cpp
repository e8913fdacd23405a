#include "store/database.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "store/migrations.hpp"
#include "store/private_files.hpp"

namespace corvane::store {

expected<void, std::string> create_data_directory(const std::filesystem::path& data_dir) {
  auto made = create_private_directories(data_dir);
  if (made) return {};
  int e = made.error().errno_value();
  return unexpected(std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
}

StoreResult<std::filesystem::path> prepare_database_file(const std::filesystem::path& data_dir) {
  if (auto r = ensure_private_directory(data_dir); !r) return unexpected(r.error());
  std::filesystem::path db_path = data_dir / kDatabaseFileName;
  if (auto r = ensure_private_directory(db_path.parent_path()); !r) return unexpected(r.error());
  if (auto r = ensure_private_file(db_path); !r) return unexpected(r.error());
  for (std::string_view suffix : kDatabaseCompanionSuffixes) {
    std::filesystem::path companion(db_path.native() + std::string(suffix));
    // Examined without following links: a companion that is a link, even a dangling one, must
    // reach ensure_private_file and be refused, or SQLite would write through it.
    struct stat st {};
    if (::lstat(companion.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return unexpected(io_error("lstat", companion));
    }
    if (auto r = ensure_private_file(companion); !r) return unexpected(r.error());
  }
  return db_path;
}

namespace {

// SQLite read the file and found no database in it, or a broken one.
bool is_damaged_database(const LocalStoreError& e) {
  return e.kind() == LocalStoreError::Kind::Sql &&
         (e.sqlite_primary_code() == SQLITE_NOTADB || e.sqlite_primary_code() == SQLITE_CORRUPT);
}

}  // namespace

expected<Repository, std::string> open_application_database(const std::filesystem::path& data_dir) {
  if (auto made = create_data_directory(data_dir); !made) return unexpected(made.error());
  auto db_path = prepare_database_file(data_dir);
  auto as_text = [&db_path](const LocalStoreError& e) {
    if (!db_path || !is_damaged_database(e)) return unexpected(std::string(e.display()));
    // The user's dictations may still be saved from it: it is left as it is, and the text says
    // which file it is and how to start afresh.
    return unexpected("the database file " + db_path->native() +
                      " is damaged or is not a database (" + std::string(e.display()) +
                      "); it was left as it is. Move it elsewhere (or put a copy you kept in its "
                      "place) and start Corvane again, which then begins with a new, empty "
                      "database");
  };
  if (!db_path) return as_text(db_path.error());
  auto repository = Repository::open(*db_path, data_dir);
  if (!repository) return as_text(repository.error());
  auto ready = repository->with_connection([](Connection& c) -> StoreResult<void> {
    if (auto m = apply_migrations(c); !m) return m;
    return backfill_statistics(c);
  });
  if (!ready) return as_text(ready.error());
  return std::move(*repository);
}

}  // namespace corvane::store
