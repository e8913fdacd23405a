// corvane-make-test-model [--size tiny|full] DIR   writes a test model directory
// corvane-make-test-model --write-input FILE       writes the tiny model's fixed input
//                                                  (16 kHz mono little-endian float32)
// corvane-make-test-model -h|--help                shows this
// Options may come before or after DIR; anything else that starts with "-" is refused.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "test_model.hpp"

namespace {

// Goes to stdout when help is asked for and to stderr, after the reason, when refuse turns the
// arguments down.
constexpr const char* kUsage =
    "usage: corvane-make-test-model [--size tiny|full] DIR\n"
    "       corvane-make-test-model --write-input FILE\n"
    "       corvane-make-test-model -h|--help\n";

// Returns the exit status so that main can end with "return refuse(...)". Status 2 means the
// arguments were wrong; a failed write gives 1 instead.
int refuse(const std::string& why) {
  std::fprintf(stderr, "corvane-make-test-model: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane::test_model;
  ModelSize size = ModelSize::tiny;
  // Optional rather than plain strings, so that an argument given as an empty string still counts
  // as given.
  std::optional<std::string> dir, input_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--size" || arg == "--write-input") {
      // Checked before ++i below, which would otherwise step past the last argument. The value is
      // then taken as it stands, even when it starts with "-".
      if (i + 1 == argc) return refuse(std::string(arg) + " needs a value");
      const std::string_view value = argv[++i];
      if (arg == "--write-input") {
        input_file = std::string(value);
      } else if (value == "full") {
        size = ModelSize::full;
      } else if (value != "tiny") {
        return refuse("unknown size \"" + std::string(value) + "\"");
      }
    } else if (arg.starts_with("-")) {
      return refuse("unknown option \"" + std::string(arg) + "\"");
    } else if (dir) {
      return refuse("more than one directory");
    } else {
      dir = std::string(arg);
    }
  }
  if (input_file) {
    // Options and DIR come in any order, so this clash can only be judged once the loop has seen
    // every argument.
    if (dir) return refuse("--write-input takes no directory");
    auto ok = write_samples(*input_file, tiny_model_input());
    if (!ok) {
      std::fprintf(stderr, "corvane-make-test-model: %s\n", ok.error().c_str());
      return 1;
    }
    return 0;
  }
  if (!dir) return refuse("no directory");
  auto ok = write_test_model(*dir, size);
  if (!ok) {
    std::fprintf(stderr, "corvane-make-test-model: %s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
