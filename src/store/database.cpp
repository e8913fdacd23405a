#include "store/database.hpp"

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

expected<Repository, std::string> open_application_database(const std::filesystem::path& data_dir) {
  if (auto made = create_data_directory(data_dir); !made) return unexpected(made.error());
  auto as_text = [](const LocalStoreError& e) { return unexpected(std::string(e.display())); };
  auto db_path = prepare_database_file(data_dir);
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
