/*
 * Builds the two requests an editor page can receive, filling the fields by position; a capture
 * leaves the text empty, and an insert names the target_id that an earlier capture sent.
 */
#include "editor_insertion/local_dictation_request.hpp"

#include <utility>

namespace corvane::editor_insertion {

LocalDictationRequest LocalDictationRequest::capture(std::string request_id,
                                                     std::string target_id) {
  return {Kind::capture, std::move(request_id), std::move(target_id), {}};
}

LocalDictationRequest LocalDictationRequest::insert(std::string request_id, std::string target_id,
                                                    std::string text) {
  return {Kind::insert, std::move(request_id), std::move(target_id), std::move(text)};
}

}  // namespace corvane::editor_insertion
