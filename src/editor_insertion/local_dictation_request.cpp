#include "editor_insertion/local_dictation_request.hpp"

#include <utility>

#include "base/json_writer.hpp"

namespace corvane::editor_insertion {

LocalDictationRequest LocalDictationRequest::capture(std::string request_id,
                                                     std::string target_id) {
  return {Kind::capture, std::move(request_id), std::move(target_id), {}};
}

LocalDictationRequest LocalDictationRequest::insert(std::string request_id, std::string target_id,
                                                    std::string text) {
  return {Kind::insert, std::move(request_id), std::move(target_id), std::move(text)};
}

void write_value(json::Writer& w, const LocalDictationRequest& request) {
  w.begin_object();
  w.field("kind", request.kind == LocalDictationRequest::Kind::capture ? "capture" : "insert");
  w.field("request_id", request.request_id);
  w.field("target_id", request.target_id);
  if (request.kind == LocalDictationRequest::Kind::insert) w.field("text", request.text);
  w.end_object();
}

}  // namespace corvane::editor_insertion
