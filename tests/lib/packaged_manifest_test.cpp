// A packaged build: this program is built with a manifest file in place of the built-in text (the
// tiny test model's five files with their real digests, see cmake/parts/model_store.cmake). A
// start whose resources carry that model installs it from there, with no network, and the page
// sees the model become "ready".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "../support/temp_dir.hpp"
#include "model_store/builtin_manifest.hpp"
#include "model_store/manifest.hpp"
#include "running_app.hpp"

namespace corvane::lib {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Any download is a failure of this test; counts the attempts.
struct NoNetwork final : model_store::ModelFetcher {
  std::atomic<int> requests{0};
  expected<model_store::FetchedResponse, ErrorCode> fetch(const std::string&, std::uint64_t,
                                                          const std::atomic<bool>&) override {
    ++requests;
    return unexpected(ErrorCode::model_download);
  }
};

TEST(PackagedManifest, TheCompiledInTextIsTheFilesExactBytes) {
  const std::string file = read_bytes(PACKAGED_MANIFEST);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(model_store::builtin_manifest_text(), file);
  auto manifest = model_store::parse_manifest(file);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->files.size(), 5u);
  EXPECT_FALSE(model_store::has_placeholder_digests(*manifest))
      << "a packaged manifest names a source: the store must try to install it";
}

TEST(PackagedManifest, TheModelInstallsFromTheResourcesAndBecomesReady) {
  corvane::testing::TempDir root;
  const fs::path resources = root / "resources";
  testing::ship_resources(resources, PACKAGED_MODEL_DIR, REAL_WORKER_PROGRAM);

  auto fetcher = std::make_shared<NoNetwork>();
  testing::RunningApp running(root / "data", resources);
  running.start(fetcher);
  platform::sim::SimShell& shell = running.shell;
  ASSERT_TRUE(shell.settle()) << "the setup failed";

  // The command prepares the engine (waiting for the start-up preparation), which starts the
  // worker on the installed copy; a loaded machine makes that slow, never wrong.
  auto status = shell.invoke_as("hub", "get_model_status")->wait(120s);
  ASSERT_TRUE(status) << "get_model_status was not answered";
  EXPECT_EQ(status->json, R"("ready")") << (status->ok ? "resolved" : "rejected");
  EXPECT_EQ(fetcher->requests, 0) << "the shipped copy is the source: nothing is downloaded";

  auto snapshot = shell.invoke_as("hub", "get_model_download_snapshot")->wait();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->json.starts_with(R"({"phase":"ready",)")) << snapshot->json;

  // The copy lives in the directory that the packaged manifest's bytes name.
  const fs::path installed =
      root / "data" / "models" / model_store::manifest_digest(model_store::builtin_manifest_text());
  for (const auto& entry : fs::directory_iterator(PACKAGED_MODEL_DIR)) {
    EXPECT_EQ(read_bytes(installed / entry.path().filename()), read_bytes(entry.path()))
        << entry.path().filename();
  }
}

}  // namespace
}  // namespace corvane::lib
