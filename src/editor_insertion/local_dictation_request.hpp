// The payload of "editor-dictation://request": what the core asks of one of its own editor pages.
// A capture asks the page to remember its caret under target_id; an insert asks it to put the
// text there. Both ids are UUID version 7 texts.
//
// JSON (tagged by "kind"): {"kind":"capture","request_id":...,"target_id":...} and
// {"kind":"insert","request_id":...,"target_id":...,"text":...}.
#pragma once

#include <string>

namespace corvane::json {
class Writer;
}

namespace corvane::editor_insertion {

struct LocalDictationRequest {
  enum class Kind { capture, insert };
  Kind kind = Kind::capture;
  std::string request_id;
  std::string target_id;
  std::string text;  // insert only

  static LocalDictationRequest capture(std::string request_id, std::string target_id);
  static LocalDictationRequest insert(std::string request_id, std::string target_id,
                                      std::string text);
  bool operator==(const LocalDictationRequest&) const = default;
};

// The request's variants, tagged by "kind" (base/record_fields.hpp): its writer and its type at
// the command boundary are made from them.
#define CORVANE_CAPTURE_REQUEST_FIELDS(FIELD)       \
  FIELD("request_id", request_id, unread, required) \
  FIELD("target_id", target_id, unread, required)
#define CORVANE_INSERT_REQUEST_FIELDS(FIELD) \
  CORVANE_CAPTURE_REQUEST_FIELDS(FIELD) FIELD("text", text, unread, required)
#define CORVANE_LOCAL_DICTATION_REQUEST_VARIANTS(VARIANT)                   \
  VARIANT("capture", LocalDictationRequest, CORVANE_CAPTURE_REQUEST_FIELDS) \
  VARIANT("insert", LocalDictationRequest, CORVANE_INSERT_REQUEST_FIELDS)

void write_value(json::Writer& w, const LocalDictationRequest& request);

}  // namespace corvane::editor_insertion
