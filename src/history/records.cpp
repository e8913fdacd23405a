#include "history/records.hpp"

#include "base/json_writer.hpp"

namespace corvane::history {}  // namespace corvane::history
