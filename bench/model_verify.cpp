// Measures the model store's verification of a model directory of the real sizes
// (744,913,219 bytes): the full SHA-256 pass, and the cheap re-check of a directory this process
// verified (a listing and status calls). Usage: model_verify_bench WORK_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model_manifest/manifest_text.hpp"
#include "model_store/manifest.hpp"
#include "model_store/model_store.hpp"
#include "model_store/sha256.hpp"
#include "model_store/verification.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::model_store;
using Clock = std::chrono::steady_clock;

// The five sizes in the table below add up to the 744,913,219 bytes named at the top, so a changed
// size makes that total stale.
struct Layout {
  const char* name;
  std::uint64_t size;
};
constexpr Layout kFiles[] = {
    {"config.json", 401'492},
    {"model.safetensors", 744'018'828},
    {"model.safetensors.index.json", 85'211},
    {"tokenizer.model", 360'916},
    {"vocab.txt", 46'772},
};

// Writes a file of pseudo-random bytes and answers its digest.
std::string write_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Sha256 hash;
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  // The xorshift steps below map zero to zero for good, so the state must start nonzero; the seeds
  // 1 to 5 that main passes all meet this and give each file its own bytes.
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::uint64_t done = 0; done < size;) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // The last block is cut to what remains: 744,018,828 bytes make 709 full blocks and one of
    // 578,444. The same n goes to the file and to the hash, so the digest covers exactly the bytes
    // written.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    hash.update(block.data(), n);
    done += n;
  }
  return hash.finish_hex();
}

// Sorts its own copy, so the caller's order stays. The vector must not be empty; an even count
// gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_verify_bench WORK_DIR\n");
    return 2;
  }
  const fs::path models_root = fs::path(argv[1]) / "models";
  const fs::path staging = fs::path(argv[1]) / "model";
  fs::create_directories(staging);
  std::vector<ModelFile> files;
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    files.push_back({kFiles[i].name, kFiles[i].size,
                     write_file(staging / kFiles[i].name, kFiles[i].size, i + 1)});
  }
  const std::string text = testing::manifest_text_of(files);
  const auto manifest = parse_manifest(text);
  if (!manifest || !validate_manifest(*manifest)) {
    std::fprintf(stderr, "model-verify: the generated manifest is invalid\n");
    return 1;
  }

  // The full pass: every digest, with the identities taken before and after.
  std::vector<double> verify_ms;
  for (int run = 0; run < 3; ++run) {
    // Opened anew for each run and before the clock starts, so opening the directory is not in the
    // figure.
    auto dir = open_dir_path(staging);
    const auto start = Clock::now();
    auto verified = verify_model_dir(dir->get(), *manifest);
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!verified) {
      std::fprintf(stderr, "model-verify: verification failed\n");
      return 1;
    }
    verify_ms.push_back(elapsed);
  }

  // The cheap re-check of a directory this process installed.
  fs::create_directories(models_root);
  ModelStoreOptions options;
  options.manifest_text = text;
  ModelStore store(models_root, std::nullopt, options);
  // Has to follow the timed passes, which read from staging, and the creation of the models root.
  // A rename copies no data, and it throws if the target is a directory that already has entries.
  fs::rename(staging, store.model_dir());
  // Runs outside the timed loop, so the cost of accepting the directory stays out of the re-check
  // figure.
  if (!store.ensure_installed(AbandonToken{}) || !store.is_installed()) {
    std::fprintf(stderr, "model-verify: installation was not accepted\n");
    return 1;
  }
  constexpr int kRechecks = 2000;
  const auto start = Clock::now();
  int installed = 0;
  // Each true adds 1, so a single failed re-check leaves the sum below 2000 and the run is
  // rejected.
  for (int i = 0; i < kRechecks; ++i) installed += store.is_installed();
  const double recheck_us =
      std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRechecks;
  if (installed != kRechecks) {
    std::fprintf(stderr, "model-verify: the re-check failed\n");
    return 1;
  }

  const double ms = median(verify_ms);
  // Decimal megabytes per second: 744,913,219 bytes in 500 ms give 744.9 / 0.5, about 1489.8.
  const double mb_per_s = static_cast<double>(manifest->size_bytes) / 1e6 / (ms / 1000.0);
  std::printf("model-verify: verify_ms=%.1f verify_mb_per_s=%.1f recheck_us=%.1f\n", ms, mb_per_s,
              recheck_us);
  return 0;
}
