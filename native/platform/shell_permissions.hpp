// Which of the shell's own commands each window's page may call.
//
// The pages call the shell's commands through the same bridge as the application's commands,
// named "shell:" followed by the command ("shell:event.listen"). A call is tested against this
// table by the label of the window that made it before anything runs; a command that the table
// does not grant to that window is refused. The table is data of the application's
// configuration; the shell only reads it. Immutable once built, so safe to read from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

inline constexpr std::string_view kShellCommandPrefix = "shell:";

// One group of the table: its commands (without the prefix) and the windows granted them.
struct ShellCommandGrant {
  std::string group;
  std::vector<std::string> commands;
  std::vector<std::string> windows;
};

class ShellPermissions {
 public:
  ShellPermissions() = default;
  explicit ShellPermissions(std::vector<ShellCommandGrant> grants) : grants_(std::move(grants)) {}

  // Whether `window` may call `command` (with or without the "shell:" prefix).
  bool allows(std::string_view window, std::string_view command) const;
  // How many commands the table grants to some window.
  std::size_t command_count() const;

 private:
  std::vector<ShellCommandGrant> grants_;
};

// The error text of a refused call: "Command <command> not allowed for window <window>".
std::string shell_refusal(std::string_view window, std::string_view command);

}  // namespace corvane::platform
