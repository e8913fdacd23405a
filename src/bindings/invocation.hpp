// One front-end call as the shell hands it to the command handler, and the texts with which the
// dispatch itself refuses a call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/web_windows.hpp"

namespace corvane::bindings {

struct Invocation {
  // The label of the window whose only web view made the call, as the shell knows it; nothing
  // when the calling web view is not the only web view of a window. Never taken from the
  // arguments.
  std::optional<std::string> window_label;
  // Compared byte for byte with the command names.
  std::string command;
  // One JSON object; its keys are the camelCase parameter names.
  std::string arguments;
  platform::ReplyHandle reply;
};

// "Command <name> not found": the shell's answer to a call that the handler did not take.
std::string command_not_found_text(std::string_view command);
// "state not managed for field `<parameter>` on command `<command>`. You must call `.manage()`
// before using this command"
std::string missing_service_text(std::string_view parameter, std::string_view command);
// "current webview is not a WebviewWindow"
std::string_view not_a_window_text();
// "invalid args `<key>` for command `<command>`: <message>"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view message);
// "command <command> missing required key <key>"
std::string missing_key_message(std::string_view command, std::string_view key);

}  // namespace corvane::bindings
