// Helpers of the stores whose command bodies answer codes of their own domain.
//
// Command bodies check and write under one lock hold and answer codes of their own vocabulary
// ("duplicate_trigger", "not_found"), while the connection still fails with LocalStoreError.
// `with_domain_connection` runs an operation that answers StoreResult<expected<T, E>>: the outer
// error is a storage failure (a poisoned lock included), which `map_error` turns into a code of
// E; the inner one is the domain's answer.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "store/repository.hpp"

namespace corvane::store {

template <class F, class Map>
auto with_domain_connection(const Repository& repository, F&& op, Map&& map_error) ->
    typename std::invoke_result_t<F, Connection&>::value_type {
  using Domain = typename std::invoke_result_t<F, Connection&>::value_type;
  auto outcome = repository.with_connection(std::forward<F>(op));
  if (!outcome) return Domain(unexpected(map_error(outcome.error())));
  return std::move(*outcome);
}

// Whether a query (of the form "SELECT 1 ... LIMIT 1") finds a row.
inline StoreResult<bool> query_exists(Connection& connection, std::string_view sql,
                                      const std::vector<SqlValue>& params) {
  auto found =
      connection.query_row(sql, params, [](Statement&) -> StoreResult<bool> { return true; });
  if (found) return true;
  if (found.error().is_no_rows()) return false;
  return unexpected(found.error());
}

}  // namespace corvane::store
