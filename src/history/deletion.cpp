// Deleting one dictation or the whole history.
#include "events/payloads.hpp"
#include "history/retained_audio.hpp"
#include "history/sql_texts.hpp"
#include "history/store.hpp"

namespace corvane::history {

using store::Connection;
using store::Statement;
using store::StoreResult;

namespace {

// What must be read from the row before it is deleted: the key of its index entry and the path of
// its audio, if it has any.
struct Located {
  std::int64_t rowid;
  std::optional<std::string> audio_relative_path;
};

// Drops the count of changed rows, so a statement that changes nothing still counts as success.
StoreResult<void> run(Connection& c, std::string_view sql,
                      const std::vector<store::SqlValue>& params = {}) {
  auto changed = c.execute_statement(sql, params);
  if (!changed) return unexpected(changed.error());
  return {};
}

// Removes the row and its index entry; answers where it was, or nothing for an unknown id.
StoreResult<std::optional<Located>> remove_row(Connection& c, std::string_view id) {
  // The lookup and both deletes share one transaction, so that the row and its index entry go
  // together.
  return c.transaction([&](Connection& tx) -> StoreResult<std::optional<Located>> {
    auto found = tx.query_row(sql::kSelectRowidAndAudio, {store::sql_text(id)},
                              [](Statement& row) -> StoreResult<Located> {
                                auto rowid = row.column_int64(0);
                                if (!rowid) return unexpected(rowid.error());
                                auto audio = row.column_optional_text(1);
                                if (!audio) return unexpected(audio.error());
                                return Located{*rowid, std::move(*audio)};
                              });
    if (!found) {
      // An unknown id is a normal result here, not an error; the caller tells it by the empty
      // optional.
      if (found.error().is_no_rows()) return std::optional<Located>();
      return unexpected(found.error());
    }
    // The index entry is found by rowid, not by id, which is why the lookup has to come first.
    if (auto r = run(tx, sql::kDeleteIndexEntry, {store::sql_int(found->rowid)}); !r) {
      return unexpected(r.error());
    }
    if (auto r = run(tx, sql::kDeleteDictationById, {store::sql_text(id)}); !r) {
      return unexpected(r.error());
    }
    return std::optional<Located>(std::move(*found));
  });
}

// Empties the history in one transaction and answers the audio paths, so that the caller can
// delete the files once the database work is done.
StoreResult<std::vector<std::string>> remove_everything(Connection& c) {
  return c.transaction([](Connection& tx) -> StoreResult<std::vector<std::string>> {
    std::vector<std::string> audio_paths;
    // The paths are collected before the deletes, since the rows that hold them are gone
    // afterwards.
    auto listed =
        tx.query_each(sql::kSelectAllAudioPaths, {}, [&](Statement& row) -> StoreResult<void> {
          auto path = row.column_text(0);
          if (!path) return unexpected(path.error());
          audio_paths.push_back(std::move(*path));
          return {};
        });
    if (!listed) return unexpected(listed.error());
    // Clears the activity days and totals as well, which remove_row does not address. The first
    // failing statement ends the loop and its error becomes the result.
    for (std::string_view sql : {sql::kDeleteAllIndexEntries, sql::kDeleteAllDictations,
                                 sql::kDeleteAllActivityDays, sql::kResetTotals}) {
      if (auto r = run(tx, sql); !r) return unexpected(r.error());
    }
    return audio_paths;
  });
}

}  // namespace

// The database comes first, then the files, and the notification last, only when both steps
// succeeded. An unknown id also succeeds and notifies.
expected<void, ErrorCode> delete_dictation(const store::Repository& repository, std::string_view id,
                                           const HistoryChangedEmitter& emit_history_changed) {
  auto removed = repository.with_connection([&](Connection& c) { return remove_row(c, id); });
  if (!removed) return unexpected(store_error_code(removed.error()));
  if (!*removed) {
    // With no row there is no path to delete, so the orphan removal runs instead. A repeated call,
    // after one that removed the row but failed on its file, therefore still has a cleanup step.
    if (!remove_orphaned_audio(repository)) return unexpected(ErrorCode::database_unavailable);
  } else if ((*removed)->audio_relative_path) {
    if (!delete_audio_files(repository, {*(*removed)->audio_relative_path})) {
      return unexpected(ErrorCode::database_unavailable);
    }
  }
  if (emit_history_changed) emit_history_changed();
  return {};
}

expected<void, ErrorCode> delete_all_dictations(const store::Repository& repository,
                                                const HistoryChangedEmitter& emit_history_changed) {
  auto removed = repository.with_connection(remove_everything);
  if (!removed) return unexpected(store_error_code(removed.error()));
  // The listed files go first; if that fails, the orphan removal is not tried.
  if (!delete_audio_files(repository, *removed) || !remove_orphaned_audio(repository)) {
    return unexpected(ErrorCode::database_unavailable);
  }
  // The emitter may be empty, and calling an empty std::function would throw.
  if (emit_history_changed) emit_history_changed();
  return {};
}

expected<void, ErrorCode> delete_dictation_command(app_context::AppHandle& app,
                                                   const store::Repository& repository,
                                                   std::string_view id) {
  // Capturing `app` by reference is enough, because the emitter is called before delete_dictation
  // returns.
  return delete_dictation(repository, id, [&app] { events::emit_history_changed(app.events); });
}

expected<void, ErrorCode> delete_all_dictations_command(app_context::AppHandle& app,
                                                        const store::Repository& repository) {
  return delete_all_dictations(repository, [&app] { events::emit_history_changed(app.events); });
}

}  // namespace corvane::history
