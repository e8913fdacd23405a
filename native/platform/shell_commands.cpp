/*
 * Looks up, grants and runs the shell's own commands, all from the kShellCommands table. A call is
 * first resolved to its enum value and tested against the permissions; only then does it reach the
 * windows, the loop or the updater. The paths through the switch answer the reply here or leave it
 * to the updater.
 */
#include "platform/shell_commands.hpp"

#include "base/json_writer.hpp"
#include "platform/updater_commands.hpp"

namespace corvane::platform {

std::optional<ShellCommand> find_shell_command(std::string_view name) {
  // The prefix is stripped once, so "shell:event.listen" and "event.listen" both match, while
  // "shell:shell:event.listen" finds nothing.
  if (name.starts_with(kShellCommandPrefix)) name.remove_prefix(kShellCommandPrefix.size());
  for (const ShellCommandRow& row : kShellCommands) {
    if (row.name == name) return row.command;
  }
  return std::nullopt;
}

ShellPermissions grant_shell_command_groups(const std::vector<ShellGroupGrant>& groups) {
  std::vector<ShellCommandGrant> grants;
  for (const ShellGroupGrant& group : groups) {
    ShellCommandGrant grant{group.group, {}, group.windows};
    for (const ShellCommandRow& row : kShellCommands) {
      if (row.group == group.group) grant.commands.emplace_back(row.name);
    }
    grants.push_back(std::move(grant));
  }
  return ShellPermissions(std::move(grants));
}

void run_shell_command(AppLoop& loop, WebWindows& windows, const ShellPermissions& permissions,
                       UpdaterCommands* updater, std::string_view window, std::string_view command,
                       std::string_view args, ReplyHandle reply) {
  const std::optional<ShellCommand> found = find_shell_command(command);
  // An unknown command and one not granted get the same refusal text, so the page cannot tell them
  // apart.
  if (!found || !permissions.allows(window, command)) {
    reply->fail(json::to_text(shell_refusal(window, command)));
    return;
  }
  switch (*found) {
    case ShellCommand::event_listen:
    case ShellCommand::event_unlisten:
      reply->succeed("null");
      return;
    case ShellCommand::window_start_dragging:
      // The page asks while its button is down; without a press in progress nothing moves.
      if (auto dragged = windows.start_dragging(window); !dragged) {
        reply->fail(json::to_text(dragged.error().message));
        return;
      }
      reply->succeed("null");
      return;
    case ShellCommand::process_restart:
      // Answered before the exit is requested, so the reply does not depend on the loop surviving
      // the request.
      reply->succeed("null");
      loop.restart_after_exit();
      loop.request_exit(0);
      return;
    case ShellCommand::updater_check:
    case ShellCommand::updater_download_and_install:
    case ShellCommand::resources_close: {
      std::string_view name = command;
      if (name.starts_with(kShellCommandPrefix)) name.remove_prefix(kShellCommandPrefix.size());
      // The updater gets the name without its prefix. The handle is passed on without being moved,
      // because it is still needed below when the updater declines the call.
      if (updater && updater->handle(window, name, args, reply)) return;
      reply->fail(json::to_text("Command " + std::string(command) + " is not available"));
      return;
    }
  }
}

}  // namespace corvane::platform
