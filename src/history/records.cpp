#include "history/records.hpp"

#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::history {}  // namespace corvane::history
