// The shell's own commands that pages may call, named "shell:" followed by the command
// ("shell:event.listen"): the one table that both shells dispatch from and from which the
// application grants them to its windows (ShellPermissions). A command that is not in the table
// does not exist; a page's call of one is refused like a call that is not granted.
//
// The table is constant; run_shell_command runs on the shell's main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_loop.hpp"
#include "platform/shell_permissions.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

class UpdaterCommands;

enum class ShellCommand {
  event_listen,    // a page listens to an event: every event reaches every page anyway
  event_unlisten,  // and stops
  window_start_dragging,
  process_restart,  // the program exits as asked and starts again
  updater_check,    // these three are UpdaterCommands'
  updater_download_and_install,
  resources_close,
};

struct ShellCommandRow {
  ShellCommand command;
  std::string_view name;   // without the prefix
  std::string_view group;  // what the application grants to its windows
};

inline constexpr ShellCommandRow kShellCommands[] = {
    {ShellCommand::event_listen, "event.listen", "events"},
    {ShellCommand::event_unlisten, "event.unlisten", "events"},
    {ShellCommand::window_start_dragging, "window.start_dragging", "windows"},
    {ShellCommand::resources_close, "resources.close", "resources"},
    {ShellCommand::process_restart, "process.restart", "process"},
    {ShellCommand::updater_check, "updater.check", "updater"},
    {ShellCommand::updater_download_and_install, "updater.download_and_install", "updater"},
};

// The command named `name` (with or without the "shell:" prefix); nothing when the shell has no
// such command.
std::optional<ShellCommand> find_shell_command(std::string_view name);

// Which windows may call the commands of one group of the table.
struct ShellGroupGrant {
  std::string group;
  std::vector<std::string> windows;
};

// The permission table that grants every command of each named group to its windows; a group
// that the table does not have grants nothing.
ShellPermissions grant_shell_command_groups(const std::vector<ShellGroupGrant>& groups);

// Runs `window`'s call of `command` ("shell:..."): refused with shell_refusal when `permissions`
// does not grant it to that window (or the shell has no such command); otherwise done on `windows`
// (dragging) or `loop` (restart), or handed to `updater`. Without an updater the updater's and the
// resources' commands answer that they are not available.
void run_shell_command(AppLoop& loop, WebWindows& windows, const ShellPermissions& permissions,
                       UpdaterCommands* updater, std::string_view window, std::string_view command,
                       std::string_view args, ReplyHandle reply);

}  // namespace corvane::platform
