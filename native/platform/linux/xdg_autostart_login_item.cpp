/*
 * Registers the program to start at login by keeping one desktop entry file in the autostart
 * directory. The options are gathered from the environment, the entry text is built from the
 * executable path, and the class then checks, writes or removes the file. Nothing is cached: each
 * call works from the options and the file system. An empty directory or executable in the options
 * is how a failed lookup travels, and each method turns it into a failure result.
 */
#include "platform/linux/xdg_autostart_login_item.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/linux/private_tree.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kEntryName = "sh.zarqo.velloth.desktop";

// Quotes one Exec argument: inside double quotes, '"', '`', '$' and '\' take a backslash; then
// the string-value escape doubles every backslash, and '%' (a field code) is doubled.
std::string quote_exec_argument(std::string_view argument) {
  // Two passes are needed because a reader undoes the string escape first and the Exec quoting
  // second. For the path /a$b the first pass gives "/a\$b" and the second "/a\\$b"; one backslash
  // in the path ends up as four. The surrounding quotes keep a path with spaces a single argument.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

bool has_control_character(std::string_view text) {
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // count as below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string read_whole_regular_file(const std::filesystem::path& path, bool& ok) {
  // Stays false until end of file is reached, so the caller can tell an empty file from a failed
  // or partial read.
  ok = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        ok = true;
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

// Whether the [Desktop Entry] group tells the session not to start the entry.
bool entry_disabled(std::string_view text) {
  // Keys count only inside the main group, so a Hidden=true under another group header has no
  // effect. Leaving another header resets this to false.
  bool in_main_group = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    std::string_view value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Hidden" && value == "true") return true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return true;
  }
  return false;
}

bool write_all(int fd, std::string_view text) {
  // A write may accept only part of the text, so the accepted bytes are dropped and the rest is
  // tried again.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Flushes the directory itself, since syncing a file does not make its new name, or a removal,
// durable. Best effort: the change is already in place, so errors are not reported.
void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

XdgAutostartOptions xdg_autostart_options_from_environment() {
  XdgAutostartOptions options;
  options.entry_name = std::string(kEntryName);
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (config_home && config_home[0] == '/') {
    options.autostart_dir = std::filesystem::path(config_home) / "autostart";
  } else if (home && home[0] == '/') {
    options.autostart_dir = std::filesystem::path(home) / ".config" / "autostart";
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // On failure the path stays empty, which later makes register_item return false before it
  // touches the disk.
  if (!ec) options.executable = exe;
  return options;
}

std::string xdg_autostart_entry_text(const std::filesystem::path& executable) {
  // A newline in the path would end the Exec line and let the rest be read as further keys.
  if (executable.empty() || has_control_character(executable.native())) return {};
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Exec=" +
         quote_exec_argument(executable.native()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus XdgAutostartLoginItem::status() {
  if (options_.autostart_dir.empty()) return LoginItemStatus::not_found;
  struct stat st {};
  if (::lstat(entry_path().c_str(), &st) != 0) {
    // A missing directory also gives ENOENT, so it means plainly not registered; other errors,
    // such as denied access, leave the state unknown.
    return errno == ENOENT || errno == ENOTDIR ? LoginItemStatus::not_registered
                                               : LoginItemStatus::not_found;
  }
  if (!S_ISREG(st.st_mode)) return LoginItemStatus::not_found;
  bool ok = false;
  std::string text = read_whole_regular_file(entry_path(), ok);
  if (!ok) return LoginItemStatus::not_found;
  return entry_disabled(text) ? LoginItemStatus::requires_approval : LoginItemStatus::enabled;
}

bool XdgAutostartLoginItem::register_item() {
  if (options_.autostart_dir.empty()) return false;
  std::string text = xdg_autostart_entry_text(options_.executable);
  if (text.empty()) return false;
  if (!make_private_directories(options_.autostart_dir)) return false;

  std::string temp = (options_.autostart_dir / ("." + options_.entry_name + ".XXXXXX")).native();
  // Replaces the X characters in place, so temp holds the real file name for the rename and the
  // unlink below.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The data is synced before the rename, so that a crash cannot leave the final name pointing at
  // an unwritten file.
  bool written = write_all(fd, text) && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when writing
  // failed.
  written = ::close(fd) == 0 && written;
  // The rename replaces an existing entry, including one marked disabled, so registering again
  // enables it. If it fails, the old entry is untouched.
  if (!written || ::rename(temp.c_str(), entry_path().c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  sync_directory(options_.autostart_dir);
  return true;
}

bool XdgAutostartLoginItem::unregister_item() {
  if (options_.autostart_dir.empty()) return false;
  if (::unlink(entry_path().c_str()) != 0) return errno == ENOENT || errno == ENOTDIR;
  sync_directory(options_.autostart_dir);
  return true;
}

}  // namespace corvane::platform
