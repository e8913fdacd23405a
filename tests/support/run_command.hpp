// Runs a shell command line for a test (pactl, paplay) and answers its standard output without
// the trailing line end and spaces; empty when it could not be run.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::testing {

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace corvane::testing
