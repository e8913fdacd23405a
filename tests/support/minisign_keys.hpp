// A minisign key pair made at test time with Debian's `minisign` (no password), and signatures
// of files with it, so that no private key is ever committed. For tests only.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/child_process.hpp"
#include "file_text.hpp"
#include "temp_dir.hpp"

namespace corvane::testing {

inline constexpr const char* kMinisignProgram = "/usr/bin/minisign";

// Runs minisign with `arguments`; throws with the arguments when it fails.
inline void run_minisign(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kMinisignProgram};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto pid = process::spawn_program(
      kMinisignProgram, argv,
      {process::Stream::null_device(), process::Stream::null_device(), process::Stream::inherit()});
  if (!pid) throw std::runtime_error("cannot start minisign: " + pid.error().message());
  auto status = process::wait_for_exit(*pid);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::string joined;
    for (const auto& a : arguments) joined += " " + a;
    throw std::runtime_error("minisign" + joined + " failed");
  }
}

class MinisignKeys {
 public:
  MinisignKeys() {
    run_minisign({"-G", "-W", "-p", public_path().string(), "-s", secret_path().string()});
  }

  // The public-key file's text.
  std::string public_key_text() const { return read_file_text(public_path()); }

  // The signature file's text for `file`: prehashed unless `legacy`.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:0\tfile:package") const {
    std::filesystem::path out = dir_ / "signature.minisig";
    std::vector<std::string> arguments = {"-S",         "-s",          secret_path().string(),
                                          "-m",         file.string(), "-x",
                                          out.string(), "-t",          trusted_comment};
    if (legacy) arguments.push_back("-l");
    run_minisign(arguments);
    return read_file_text(out);
  }

 private:
  std::filesystem::path public_path() const { return dir_ / "key.pub"; }
  std::filesystem::path secret_path() const { return dir_ / "key.sec"; }

  TempDir dir_;
};

}  // namespace corvane::testing
