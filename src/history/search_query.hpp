// Turning what the user typed into the history's full-text query.
//
// Every word becomes a quoted FTS5 prefix phrase, so nothing the user types acts as an operator
// (OR, NOT, NEAR, "-", "*", parentheses and colons are searched as text); all words must match.
// Words are separated by runs of Unicode White_Space and by NUL. A word without any letter,
// number or private-use character is left out: the index holds no token for it, and FTS5 would
// let such an empty phrase make the whole query match nothing. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane::history {

// One search word as an FTS5 prefix phrase: every '"' doubled, the result in double quotes,
// followed by '*'. `café` becomes `"café"*`.
std::string fts_prefix_term(std::string_view term);

struct SearchPlan {
  enum class Kind {
    newest,   // nothing but white space: list the newest dictations
    nothing,  // words, but none that can match anything: an empty page
    match,    // search the index with `expression`
  };
  Kind kind = Kind::newest;
  std::string expression;
};

// The plan for one query text (UTF-8; a malformed byte counts as an ordinary character).
SearchPlan plan_search(std::string_view query);

}  // namespace corvane::history
