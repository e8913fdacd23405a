// Preparing the private data directory and the database file, and opening the application's
// database: the one function setup calls before anything else touches either.
//
// Order: the data directory is created (mode 0700 from the start) and made private; the database
// file "zarqo-velloth.sqlite3" is made a private regular file; each of its companions "-wal",
// "-shm" and "-journal" that exists is made private too, and one that is a symbolic link,
// dangling or not, is refused; then the connection is opened without following links, the ten
// migrations run and the statistics are backfilled once. Nothing created before a failure is
// removed. Runs on the main thread during setup, before the Repository is shared.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "store/repository.hpp"

namespace corvane::store {

inline constexpr std::string_view kDatabaseFileName = "zarqo-velloth.sqlite3";
inline constexpr std::string_view kDatabaseCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Creates the data directory and its missing parents, each with mode 0700. An existing
// directory is fine. The error is the operating system's text (for example "Permission denied
// (os error 13)"), which start-up shows as it is.
expected<void, std::string> create_data_directory(const std::filesystem::path& data_dir);

// Makes the data directory private, and the database file and its existing companions private
// regular files; answers the database path. UnsafeAudioPath for a symbolic link or a path of
// the wrong kind, Io for other failures.
StoreResult<std::filesystem::path> prepare_database_file(const std::filesystem::path& data_dir);

// Everything above, then Repository::open, the migrations and the statistics backfill. The error
// is the text start-up shows after "Failed to setup app: ": the operating system's text when the
// data directory cannot be created, otherwise the LocalStoreError's display text.
expected<Repository, std::string> open_application_database(const std::filesystem::path& data_dir);

}  // namespace corvane::store
