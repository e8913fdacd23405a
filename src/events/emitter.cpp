/*
 * Sends JSON payloads to the windows through the shell. The event name is checked before anything
 * else, so a refused name never reaches the shell, and the payload's UTF-8 is repaired just before
 * the hand-over. Typed emission first finds its name with registered_event, then takes the same
 * path.
 */
#include "events/emitter.hpp"

#include <cstdio>
#include <cstdlib>

#include "events/registry.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"

namespace corvane::events {
namespace {

void make_valid_utf8(std::string& text) {
  if (!unicode::is_valid_utf8(text)) text = unicode::to_valid_utf8(text);
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "[events] %s\n", message.c_str());
  std::abort();
}

}  // namespace

bool is_legal_event_name(std::string_view name) {
  if (!unicode::is_valid_utf8(name)) return false;
  for (const unicode::CodePointAt cp : unicode::code_points(name)) {
    const char32_t c = cp.value;
    if (c == U'-' || c == U'/' || c == U':' || c == U'_') continue;
    if (!unicode::is_alphanumeric(c)) return false;
  }
  return true;
}

expected<void, EmitError> EventEmitter::emit_json(std::string_view event,
                                                  std::string payload_json) {
  if (!is_legal_event_name(event)) return unexpected(EmitError::illegal_event_name);
  make_valid_utf8(payload_json);
  if (!shell_.emit_to_all(event, payload_json)) return unexpected(EmitError::not_delivered);
  return {};
}

expected<void, EmitError> EventEmitter::emit_json_to(std::string_view label, std::string_view event,
                                                     std::string payload_json) {
  if (!is_legal_event_name(event)) return unexpected(EmitError::illegal_event_name);
  make_valid_utf8(payload_json);
  if (!shell_.emit_to(label, event, payload_json)) return unexpected(EmitError::not_delivered);
  return {};
}

// Both failures abort instead of returning an error. The view refers to the text that the event
// was registered with.
std::string_view EventEmitter::registered_event(std::string_view payload_type) const {
  auto registry = services_.try_get<EventRegistry>();
  if (!registry) fail("the event registry is not mounted");
  auto name = registry->event_for_payload(payload_type);
  if (!name) fail("no event is registered for the payload " + std::string(payload_type));
  return *name;
}

}  // namespace corvane::events
