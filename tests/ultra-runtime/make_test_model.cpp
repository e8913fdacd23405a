// corvane-make-test-model DIR [--size tiny|full]   writes a test model directory
// corvane-make-test-model --write-input FILE       writes the tiny model's fixed input
//                                                  (16 kHz mono little-endian float32)
#include <cstdio>
#include <string>
#include <string_view>

#include "test_model.hpp"

int main(int argc, char** argv) {
  using namespace corvane::test_model;
  // Exit status 2 marks wrong arguments, so a calling script can tell them from a failed write,
  // which gives 1.
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: corvane-make-test-model DIR [--size tiny|full]\n"
                 "       corvane-make-test-model --write-input FILE\n");
    return 2;
  };
  if (argc == 3 && std::string_view(argv[1]) == "--write-input") {
    auto ok = write_samples(argv[2], tiny_model_input());
    if (!ok) {
      std::fprintf(stderr, "corvane-make-test-model: %s\n", ok.error().c_str());
      return 1;
    }
    return 0;
  }
  ModelSize size = ModelSize::tiny;
  // The count includes the program name, so 4 means DIR, --size and its value. An argc of 2 keeps
  // the size at tiny, and anything else ends in the usage error.
  if (argc == 4 && std::string_view(argv[2]) == "--size") {
    const std::string_view value = argv[3];
    if (value == "full") {
      size = ModelSize::full;
    } else if (value != "tiny") {
      return usage();
    }
  } else if (argc != 2) {
    return usage();
  }
  // Without this check a lone --write-input, its FILE forgotten, would be taken as the name of the
  // directory to write.
  if (std::string_view(argv[1]).starts_with("--")) return usage();
  auto ok = write_test_model(argv[1], size);
  if (!ok) {
    std::fprintf(stderr, "corvane-make-test-model: %s\n", ok.error().c_str());
    return 1;
  }
  return 0;
}
