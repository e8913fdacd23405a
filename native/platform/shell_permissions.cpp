/*
 * Answers permission questions by scanning the list of grants, and words the refusal text.
 */
#include "platform/shell_permissions.hpp"

#include <algorithm>

namespace corvane::platform {

bool ShellPermissions::allows(std::string_view window, std::string_view command) const {
  if (command.starts_with(kShellCommandPrefix)) command.remove_prefix(kShellCommandPrefix.size());
  for (const ShellCommandGrant& grant : grants_) {
    bool listed =
        std::find(grant.commands.begin(), grant.commands.end(), command) != grant.commands.end();
    // Command and window must appear in the same grant. With {a: main} and {b: settings}, main may
    // not call b although both names occur in the table.
    if (listed &&
        std::find(grant.windows.begin(), grant.windows.end(), window) != grant.windows.end()) {
      return true;
    }
  }
  return false;
}

std::size_t ShellPermissions::command_count() const {
  std::size_t count = 0;
  // A command listed in two grants counts twice, and one whose grant names no windows still
  // counts.
  for (const ShellCommandGrant& grant : grants_) count += grant.commands.size();
  return count;
}

std::string shell_refusal(std::string_view window, std::string_view command) {
  return "Command " + std::string(command) + " not allowed for window " + std::string(window);
}

}  // namespace corvane::platform
