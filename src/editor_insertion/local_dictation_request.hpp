// The payload of "editor-dictation://request": what the core asks of one of its own editor pages.
// A capture asks the page to remember its caret under target_id; an insert asks it to put the
// text there. Both ids are UUID version 7 texts.
//
// JSON (tagged by "kind"): {"kind":"capture","request_id":...,"target_id":...} and
// {"kind":"insert","request_id":...,"target_id":...,"text":...}.
#pragma once

#include <string>

#include "base/record_description.hpp"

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

// The request's one description, tagged by "kind" in the order of Kind: its writer and its type
// at the command boundary are made from it.
inline auto describe_union(records::Type<LocalDictationRequest>) {
  using R = LocalDictationRequest;
  auto request_id = records::member("request_id", &R::request_id);
  auto target_id = records::member("target_id", &R::target_id);
  return records::tagged_record<R>(
      "LocalDictationRequest", "kind", &R::kind,
      records::alternative<R>("capture", request_id, target_id),
      records::alternative<R>("insert", request_id, target_id, records::member("text", &R::text)));
}

}  // namespace corvane::editor_insertion
