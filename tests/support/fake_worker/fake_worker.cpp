// A scripted stand-in for the speech worker, for the faults the real worker cannot be made to
// show: a wrong revision, no ready line, garbage, an over-long line, exiting in the middle of a
// request, never answering.
//
// It takes the worker's command line and runs the script in the file named like the program as
// it was started (argv[0]) plus ".script", one directive a line, in order:
//   ready                  the valid ready line
//   line TEXT              TEXT and a line feed, as they are ({id} becomes the last request id)
//   raw TEXT               TEXT without a line feed
//   read                   reads one request line; at end of input logs "eof" and exits 0
//   read-bytes N           takes N bytes of input (or up to its end), reading ahead at most
//                          64 KiB
//   answer TEXT            a valid success reply to the last request, with TEXT and language "en"
//   answer-sized N         a valid success reply to the last request, padded with an unknown
//                          member to exactly N bytes with its line feed
//   serve TEXT             "read" then "answer TEXT" until the end of input
//   sleep MS               sleeps
//   hang                   sleeps until killed
//   exit STATUS            exits
// At the end of the script it exits 0. Each start appends to argv[0] + ".log":
//   "start pid=P fds=0,1,2 stderr=/dev/null sigpipe=default blocked=none args=--model-dir,DIR",
//   then
//   "request id=N base64=L" for every request read and "eof" at the end of input.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kRevision = "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64";

std::string g_log_path;
std::string g_last_id = "0";

void log_line(const std::string& text) {
  std::ofstream log(g_log_path, std::ios::app);
  log << text << "\n";
}

void write_out(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

std::string replace_id(std::string text) {
  for (std::size_t at; (at = text.find("{id}")) != std::string::npos;) {
    text.replace(at, 4, g_last_id);
  }
  return text;
}

std::string g_input;  // bytes read from standard input and not yet used
bool g_input_ended = false;

bool fill_input() {
  if (g_input_ended) return false;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(0, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_input_ended = true;
      return false;
    }
    g_input.append(block, static_cast<std::size_t>(n));
    return true;
  }
}

// Takes one line without its line feed; false at end of input before any byte.
bool read_line(std::string& line) {
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t feed = g_input.find('\n', scanned);
    if (feed != std::string::npos) {
      line = g_input.substr(0, feed);
      g_input.erase(0, feed + 1);
      return true;
    }
    scanned = g_input.size();
    if (!fill_input()) {
      line = std::move(g_input);
      g_input.clear();
      return !line.empty();
    }
  }
}

// Takes `count` bytes of input, or what is left of it.
void skip_input(std::size_t count) {
  while (g_input.size() < count && fill_input()) {
  }
  g_input.erase(0, std::min(count, g_input.size()));
}

bool read_request() {
  std::string line;
  if (!read_line(line)) {
    log_line("eof");
    return false;
  }
  std::string id;
  const std::size_t at = line.find("\"id\":");
  if (at != std::string::npos) {
    for (std::size_t i = at + 5; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      id.push_back(line[i]);
    }
  }
  std::size_t base64 = 0;
  const std::size_t samples = line.find("\"samples\":\"");
  if (samples != std::string::npos) {
    const std::size_t from = samples + 11;
    base64 = line.find('"', from) - from;
  }
  g_last_id = id.empty() ? "0" : id;
  log_line("request id=" + g_last_id + " base64=" + std::to_string(base64) +
           (line.find("\"locale\":null}") != std::string::npos ? " locale=null" : ""));
  return true;
}

std::string answer_for(const std::string& text, const std::string& padding) {
  std::string reply = "{\"id\":" + g_last_id + ",\"ok\":true,\"text\":\"" + text +
                      "\",\"language\":\"en\",\"elapsedMs\":5,\"modelRevision\":\"" + kRevision +
                      "\",\"peakRssBytes\":1000";
  if (!padding.empty()) reply += ",\"pad\":\"" + padding + "\"";
  return reply + "}\n";
}

std::string descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  const int own = dir ? ::dirfd(dir) : -1;
  while (dirent* e = dir ? ::readdir(dir) : nullptr) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  if (dir) ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (int fd : fds) text += (text.empty() ? "" : ",") + std::to_string(fd);
  return text;
}

std::string signal_state() {
  struct sigaction action {};
  ::sigaction(SIGPIPE, nullptr, &action);
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  bool any_blocked = false;
  for (int s = 1; s < NSIG; ++s) any_blocked = any_blocked || sigismember(&mask, s) == 1;
  return std::string("sigpipe=") + (action.sa_handler == SIG_DFL ? "default" : "changed") +
         " blocked=" + (any_blocked ? "some" : "none");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  g_log_path = self + ".log";
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? "," : "") + std::string(argv[i]);
  char err_target[256] = {};
  (void)!::readlink("/proc/self/fd/2", err_target, sizeof err_target - 1);
  log_line("start pid=" + std::to_string(::getpid()) + " fds=" + descriptors() +
           " stderr=" + err_target + " " + signal_state() + " args=" + args);

  std::ifstream script(self + ".script");
  std::string directive;
  while (std::getline(script, directive)) {
    const std::size_t space = directive.find(' ');
    const std::string word = directive.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : directive.substr(space + 1);
    if (word == "ready") {
      write_out("{\"id\":0,\"ok\":true,\"modelRevision\":\"" + kRevision +
                "\",\"peakRssBytes\":1000}\n");
    } else if (word == "line") {
      write_out(replace_id(rest) + "\n");
    } else if (word == "raw") {
      write_out(replace_id(rest));
    } else if (word == "read") {
      if (!read_request()) return 0;
    } else if (word == "read-bytes") {
      skip_input(std::stoul(rest));
    } else if (word == "answer") {
      write_out(answer_for(rest, ""));
    } else if (word == "answer-sized") {
      const std::size_t size = std::stoul(rest);
      const std::size_t bare = answer_for("sized", "").size() + std::string(",\"pad\":\"\"").size();
      write_out(answer_for("sized", std::string(size - bare, 'p')));
    } else if (word == "serve") {
      while (read_request()) write_out(answer_for(rest, ""));
      return 0;
    } else if (word == "sleep") {
      ::usleep(static_cast<useconds_t>(std::stoul(rest) * 1000));
    } else if (word == "hang") {
      for (;;) ::pause();
    } else if (word == "exit") {
      return std::atoi(rest.c_str());
    }
  }
  return 0;
}
