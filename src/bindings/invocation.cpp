/*
 * Joins the names of a refused call into fixed sentences of plain text. To reach a page as an
 * error value, such a text still has to become a JSON string, which Answer::error_text does. Names
 * go in as given, without escaping.
 */
#include "bindings/invocation.hpp"

namespace corvane::bindings {

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string missing_service_text(std::string_view parameter, std::string_view command) {
  return "state not managed for field `" + std::string(parameter) + "` on command `" +
         std::string(command) + "`. You must call `.manage()` before using this command";
}

std::string_view not_a_window_text() { return "current webview is not a WebviewWindow"; }

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(message);
}

// For command a and key b this gives "command a missing required key b", without the backticks the
// longer texts use.
std::string missing_key_message(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace corvane::bindings
