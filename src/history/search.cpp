// Listing and searching the history.
#include <algorithm>

#include "history/search_query.hpp"
#include "history/sql_texts.hpp"
#include "history/store.hpp"

namespace corvane::history {

using store::Connection;
using store::Statement;
using store::StoreResult;

// The query is planned before the connection is taken, so that work does not hold it. The limit is
// used as given; search_history is where it is capped.
StoreResult<std::vector<DictationRecord>> search_dictations(const store::Repository& repository,
                                                            std::string_view query,
                                                            std::uint32_t limit,
                                                            std::uint32_t offset) {
  SearchPlan plan = plan_search(query);
  return repository.with_connection(
      [&](Connection& c) -> StoreResult<std::vector<DictationRecord>> {
        std::vector<DictationRecord> records;
        // Shared by both queries. An unreadable row fails the whole search rather than being left
        // out of the list.
        auto read = [&](Statement& row) -> StoreResult<void> {
          auto record = dictation_from_row(row);
          if (!record) return unexpected(record.error());
          records.push_back(std::move(*record));
          return {};
        };
        // Starts as success, so a query with nothing searchable in it gives an empty list without
        // running a statement.
        StoreResult<void> done;
        switch (plan.kind) {
          case SearchPlan::Kind::newest:
            done = c.query_each(sql::kSelectNewest, {store::sql_int(limit), store::sql_int(offset)},
                                read);
            break;
          case SearchPlan::Kind::nothing:
            break;
          case SearchPlan::Kind::match:
            // The expression is bound as a parameter, not pasted into the SQL text; its own
            // quoting comes from fts_prefix_term.
            done = c.query_each(
                sql::kSelectMatching,
                {store::sql_text(plan.expression), store::sql_int(limit), store::sql_int(offset)},
                read);
            break;
        }
        if (!done) return unexpected(done.error());
        return records;
      });
}

expected<std::vector<DictationRecord>, ErrorCode> search_history(
    const store::Repository& repository, std::string_view query, std::uint32_t limit,
    std::uint32_t offset) {
  // Caps without an error: a limit of 500 becomes 100, while 20 stays 20. The offset passes
  // through unchanged.
  auto records = search_dictations(repository, query, std::min(limit, HISTORY_PAGE_LIMIT), offset);
  if (!records) return unexpected(ErrorCode::database_unavailable);
  return std::move(*records);
}

}  // namespace corvane::history
