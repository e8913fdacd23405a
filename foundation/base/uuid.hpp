// UUID version 7 identifiers: hyphenated lower-case text of 36 characters whose first 48 bits are
// the Unix time in milliseconds, so that ids sort by creation time. Within one millisecond the
// 12-bit sequence field counts up, so ids made by one process are strictly increasing.
// Random bits come from getrandom(2). Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane::uuid {

std::string new_v7();
// True for hyphenated lower-case UUID text of any version.
bool is_uuid_text(std::string_view text);

}  // namespace corvane::uuid
