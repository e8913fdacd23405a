/*
 * Drives ModelStore from a manifest to a verified model directory, with a local HTTPS server as
 * the source and a temporary directory as the disk. The manifest's digest ties everything
 * together: it names the download path, the model directory and the staging and replaced
 * directories beside it. Tests arrange files on disk or server faults, call install(), and then
 * check the result, the directory entries, the request log and the snapshot. Building a new store
 * over the same root plays the part of a restart. Where a run goes on in a thread, the test waits
 * for a visible sign of progress before it acts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "../support/eventually.hpp"
#include "base/json_writer.hpp"
#include "model_fixture.hpp"
#include "model_store/model_store.hpp"
#include "platform/linux/curl_https_client.hpp"

namespace corvane::model_store {
namespace {

namespace fs = std::filesystem;
using corvane::testing::eventually;
using corvane::testing::Misbehaviour;
using corvane::testing::TestHttpsServer;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::write_model_dir;
using namespace std::chrono_literals;

// Dot entries are listed too, so comparing the whole set also proves that no staging or replaced
// directory was left behind.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

unsigned mode_of(const fs::path& p) {
  struct stat st;
  // lstat does not follow a link, so the mode is that of the entry itself.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class ModelInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = testing::small_model();
    manifest_text_ = testing::manifest_text_for(files_);
    // Must come before the loop below, because url_path() builds the served paths from digest_.
    // The store is made last, as it needs the manifest text and root_.
    digest_ = manifest_digest(manifest_text_);
    for (const auto& f : files_) server_.put(url_path(f.name), f.bytes);
    root_ = tmp_.path() / "data" / "models";
    store_ = make_store();
  }

  // An empty manifest_text selects the fixture's own manifest. Making a store does not start a
  // run.
  std::unique_ptr<ModelStore> make_store(std::optional<fs::path> resources = std::nullopt,
                                         std::string manifest_text = "") {
    ModelStoreOptions options;
    options.manifest_text = manifest_text.empty() ? manifest_text_ : manifest_text;
    // The base ends in a slash here, while the request counts are looked up under paths with a
    // single leading slash, so the store has to join the two without doubling it.
    options.download_server = server_.base_url() + "/";
    options.https_client = std::make_shared<corvane::platform::CurlHttpsClient>();
    options.https.ca_file = server_.ca_file();
    return std::make_unique<ModelStore>(root_, std::move(resources), std::move(options));
  }
  std::string url_path(const std::string& name) const {
    return "/models/ultra/" + digest_ + "/" + name;
  }
  // Pairs the counter's address with its present value. A later increment makes the two differ,
  // which marks the run as abandoned.
  AbandonToken token() const { return AbandonToken{&generation_, generation_.load()}; }
  Result<fs::path> install() { return store_->ensure_installed(token()); }
  fs::path model_dir() const { return root_ / digest_; }
  // Staging and replaced directories sit in the same root as the model directory, so a swap can be
  // done with renames.
  fs::path staging() const { return root_ / (".staging-" + digest_); }
  fs::path replaced() const { return root_ / (".replaced-" + digest_); }
  // The sum of the sizes in small_model(). The tests also rely on config.json having 1500 bytes
  // and vocab.txt 500, so a change to the fixture files must be carried over to those numbers.
  std::uint64_t total() const { return 304'900; }
  void expect_model_at(const fs::path& dir) {
    // Comparing the count first catches an extra entry, which the loop over the expected names
    // would not notice.
    ASSERT_EQ(entries(dir).size(), files_.size()) << dir;
    for (const auto& f : files_) EXPECT_EQ(read_file(dir / f.name), f.bytes) << f.name;
  }

  TestHttpsServer server_;
  TempDir tmp_;
  std::vector<testing::TestFile> files_;
  std::string manifest_text_;
  std::string digest_;
  fs::path root_;
  // Tokens point at this counter, so it is declared before store_ and therefore outlives it.
  std::atomic<std::uint64_t> generation_{7};
  std::unique_ptr<ModelStore> store_;
};

TEST_F(ModelInstall, FreshInstallDownloadsVerifiesAndSwapsIn) {
  // The total is known from the manifest before any run has started.
  EXPECT_EQ(store_->download_snapshot(),
            (ModelDownloadSnapshot{ModelDownloadPhase::missing, 0, total(), std::nullopt}));
  EXPECT_FALSE(store_->is_installed());
  auto path = install();
  ASSERT_TRUE(path) << error_code_name(path.error());
  EXPECT_EQ(*path, model_dir());
  expect_model_at(model_dir());
  // The staging directory has become the model directory, and the tag file is what else remains in
  // the root.
  EXPECT_EQ(entries(root_), (std::set<std::string>{digest_, "CACHEDIR.TAG"}));
  EXPECT_TRUE(
      read_file(root_ / "CACHEDIR.TAG").starts_with("Signature: 8a477f597d28d172789f06886806bc55"));
  EXPECT_EQ(mode_of(root_), 0700u);
  EXPECT_EQ(mode_of(model_dir()), 0700u);
  for (const auto& f : files_) EXPECT_EQ(mode_of(model_dir() / f.name), 0600u);
  for (const auto& f : files_) EXPECT_EQ(server_.request_count(url_path(f.name)), 1u);
  EXPECT_EQ(json::to_text(store_->download_snapshot()),
            R"({"phase":"ready","downloaded_bytes":304900,"total_bytes":304900,"error":null})");
  EXPECT_TRUE(store_->is_installed());
}

TEST_F(ModelInstall, InstalledModelIsAcceptedWithoutTheNetwork) {
  ASSERT_TRUE(install());
  server_.clear_log();
  ASSERT_TRUE(install());

  // After a restart nothing is known until a run has verified the directory again.
  store_ = make_store();
  EXPECT_FALSE(store_->is_installed());
  ASSERT_TRUE(install());
  EXPECT_TRUE(store_->is_installed());
  EXPECT_EQ(store_->download_snapshot(),
            (ModelDownloadSnapshot{ModelDownloadPhase::ready, total(), total(), std::nullopt}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ModelInstall, ChangedFileIsNoLongerInstalled) {
  ASSERT_TRUE(install());
  std::string bytes = files_[4].bytes;
  // Flipping one bit keeps the file's length, so the change cannot be found by size alone.
  bytes[0] ^= 1;
  write_file(model_dir() / files_[4].name, bytes);
  EXPECT_FALSE(store_->is_installed());
  server_.clear_log();
  ASSERT_TRUE(install());
  expect_model_at(model_dir());
  EXPECT_TRUE(store_->is_installed());
  // The model is rebuilt in a fresh staging directory, so every file is fetched again.
  EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(ModelInstall, ConcurrentCallersShareOneRun) {
  // The delay keeps the first run open long enough for the second caller to arrive during it.
  server_.misbehave(url_path("model.safetensors"), {.stall_before_head = 400ms});
  // Both results start as errors, so a thread that assigned nothing could not pass for a success.
  // They are declared before the threads that write to them and so outlive them.
  Result<fs::path> first = unexpected(ErrorCode::busy);
  Result<fs::path> second = unexpected(ErrorCode::busy);
  std::jthread a([&] { first = install(); });
  // Once this request is logged the first run is certainly under way. A second run of its own
  // would raise the request counts below to 2.
  ASSERT_TRUE(eventually([&] { return server_.request_count(url_path("model.safetensors")); }));
  EXPECT_FALSE(store_->is_installed()) << "false while a run is under way";
  std::jthread b([&] { second = install(); });
  a.join();
  b.join();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  for (const auto& f : files_) EXPECT_EQ(server_.request_count(url_path(f.name)), 1u) << f.name;
}

TEST_F(ModelInstall, CancelMidFileKeepsThePartialFileAndTheNextRunResumes) {
  server_.misbehave(url_path("model.safetensors"), {.stall_after = 100'000, .stall_for = 20s});
  Result<fs::path> result = fs::path();
  std::jthread run([&] { result = install(); });
  // Waits for 101'500 bytes: the 1500 of config.json plus the 100'000 sent before the stall.
  // Cancelling earlier would leave a partial file of unpredictable length.
  ASSERT_TRUE(
      eventually([&] { return store_->download_snapshot().downloaded_bytes >= 1500 + 100'000; }));
  EXPECT_EQ(store_->download_snapshot().phase, ModelDownloadPhase::downloading);
  const auto start = std::chrono::steady_clock::now();
  store_->cancel_download();
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the cancel waited out the stall";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  const auto failed = store_->download_snapshot();
  EXPECT_EQ(failed.phase, ModelDownloadPhase::failed);
  EXPECT_EQ(failed.error, ErrorCode::model_download);
  // The failed record keeps the count that was reached and does not fall back to zero.
  EXPECT_EQ(failed.downloaded_bytes, 1500u + 100'000u);
  EXPECT_FALSE(fs::exists(model_dir()));
  EXPECT_EQ(read_file(staging() / "config.json"), files_[0].bytes);
  EXPECT_EQ(fs::file_size(staging() / "model.safetensors"), 100'000u);

  server_.clear_log();
  ASSERT_TRUE(install());
  expect_model_at(model_dir());
  EXPECT_EQ(server_.request_count(url_path("config.json")), 0u) << "complete files stay";
  for (const auto& r : server_.requests()) {
    if (r.path == url_path("model.safetensors")) {
      EXPECT_EQ(r.headers.at("range"), "bytes=100000-");
    }
  }
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(ModelInstall, ChangedGenerationAbandonsTheRun) {
  // The token carries 6 while the counter stands at 7, so the run is refused before it touches the
  // record or the network.
  AbandonToken stale{&generation_, generation_.load() - 1};
  auto before = store_->ensure_installed(stale);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), ErrorCode::model_download);
  EXPECT_EQ(store_->download_snapshot().phase, ModelDownloadPhase::missing) << "untouched";
  EXPECT_TRUE(server_.requests().empty());

  server_.misbehave(url_path("model.safetensors"), {.stall_after = 10'000, .stall_for = 20s});
  Result<fs::path> result = fs::path();
  std::jthread run([&] { result = install(); });
  // The threshold is 11'500 bytes, so the run is inside the second file when the counter moves
  // from 7 to 8.
  ASSERT_TRUE(
      eventually([&] { return store_->download_snapshot().downloaded_bytes >= 1500 + 10'000; }));
  generation_.fetch_add(1);
  store_->cancel_download();  // the engine's cancel raises the generation and sets the flag
  run.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
}

TEST_F(ModelInstall, ExtraEntryInTheModelDirectoryIsRebuiltAndSwapped) {
  ASSERT_TRUE(install());
  // All model files are still correct here. The unexpected entry alone is enough to make the
  // directory unacceptable.
  write_file(model_dir() / ".hidden", "x");
  struct stat before;
  ASSERT_EQ(::stat(model_dir().c_str(), &before), 0);
  store_ = make_store();
  ASSERT_TRUE(install());
  expect_model_at(model_dir());
  struct stat after;
  ASSERT_EQ(::stat(model_dir().c_str(), &after), 0);
  // The replacement is built while the old directory still exists and occupies its inode number,
  // so the two numbers must differ.
  EXPECT_NE(before.st_ino, after.st_ino) << "a new directory took the old one's place";
  EXPECT_EQ(entries(root_), (std::set<std::string>{digest_, "CACHEDIR.TAG"}));
}

TEST_F(ModelInstall, InterruptedSwapIsRecovered) {
  // Each row is a state that a stopped swap can leave on disk. With the model directory missing,
  // the replaced copy has to be put back. With both present, the new copy stays and the replaced
  // one is removed.
  struct Case {
    const char* what;
    bool model_dir;     // the digest directory exists (new copy in place)
    bool replaced_dir;  // the previous copy waits under the replaced name
    bool staging_dir;   // a staging directory with a partial file
  } cases[] = {
      {"stopped between the two renames", false, true, false},
      {"stopped between the renames with staging left", false, true, true},
      {"stopped after the second rename", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (c.model_dir) write_model_dir(model_dir(), files_);
    if (c.replaced_dir) write_model_dir(replaced(), files_);
    if (c.staging_dir) {
      fs::create_directories(staging());
      write_file(staging() / "vocab.txt", "partial");
    }
    // A new store has no memory of the previous row, so it must work out the state from the disk.
    store_ = make_store();
    server_.clear_log();
    auto path = install();
    ASSERT_TRUE(path);
    expect_model_at(model_dir());
    EXPECT_EQ(entries(root_), (std::set<std::string>{digest_, "CACHEDIR.TAG"}));
    // The partial vocab.txt in the staging row would have caused a request if the run had gone on
    // from staging.
    EXPECT_TRUE(server_.requests().empty()) << "the previous copy was put back, not downloaded";
  }
}

TEST_F(ModelInstall, StagedFilesThatVerifyAreNotFetchedAgain) {
  fs::create_directories(staging());
  write_file(staging() / "config.json", files_[0].bytes);
  write_file(staging() / "model.safetensors", files_[1].bytes.substr(0, 150'000));
  write_file(staging() / "vocab.txt", files_[4].bytes + "longer");  // larger: removed
  fs::create_directories(staging() / "tokenizer.model");            // a directory: removed
  ASSERT_TRUE(install());
  expect_model_at(model_dir());
  EXPECT_EQ(server_.request_count(url_path("config.json")), 0u);
  // Five files less config.json, which verified in place. The partial file asks for its remainder,
  // while the two removed entries are fetched whole, without a range.
  EXPECT_EQ(server_.requests().size(), 4u);
  for (const auto& r : server_.requests()) {
    const auto range = r.headers.find("range");
    if (r.path == url_path("model.safetensors")) {
      ASSERT_NE(range, r.headers.end());
      EXPECT_EQ(range->second, "bytes=150000-");
    } else {
      EXPECT_EQ(range, r.headers.end()) << r.path;
    }
  }
}

TEST_F(ModelInstall, WrongDownloadedBytesFailAndAreRemoved) {
  server_.put(url_path("tokenizer.model"), std::string(2000, 'z'));
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_integrity);
  // The rejected file is deleted, while config.json, which was fetched correctly, stays for the
  // next run.
  EXPECT_FALSE(fs::exists(staging() / "tokenizer.model"));
  EXPECT_TRUE(fs::exists(staging() / "config.json"));
  EXPECT_EQ(store_->download_snapshot().error, ErrorCode::model_integrity);
  EXPECT_FALSE(store_->is_installed());
}

TEST_F(ModelInstall, FailedTransferIsReportedAndTheNextRunRetries) {
  server_.misbehave(url_path("vocab.txt"), {.status = 500});
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  auto failed = store_->download_snapshot();
  EXPECT_EQ(failed.phase, ModelDownloadPhase::failed);
  // vocab.txt comes last, so the count stops at 304'400.
  EXPECT_EQ(failed.downloaded_bytes, total() - 500) << "bytes of the files before it";
  // Nothing resets the server in between: the test counts on the misbehaviour being used up by the
  // first request. The second request for vocab.txt is then answered normally.
  ASSERT_TRUE(install());
  EXPECT_EQ(server_.request_count(url_path("vocab.txt")), 2u);
  EXPECT_EQ(server_.request_count(url_path("config.json")), 1u);
}

TEST_F(ModelInstall, ARunThatStagedNothingLeavesNoStagingDirectory) {
  // config.json is fetched first, so failing there leaves the staging directory empty. Compare the
  // cancelled run, whose staging directory stays because it holds files.
  server_.misbehave(url_path("config.json"), {.status = 500});
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  EXPECT_FALSE(fs::exists(staging())) << "an empty staging directory was left behind";
  EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(ModelInstall, ActiveModelDirectoryIsNeverReplacedWhileAnyWorkerHoldsIt) {
  auto path = install();
  ASSERT_TRUE(path);
  // Two workers (two engine instances) run from the same directory.
  store_->hold_active_model_dir(*path);
  store_->hold_active_model_dir(*path);
  // Makes the directory fail verification, so that install() would have to replace it.
  write_file(model_dir() / "extra", "x");
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_integrity);
  EXPECT_TRUE(fs::exists(model_dir() / "extra")) << "the workers' copy was left alone";

  store_->release_active_model_dir(*path);
  // Releasing a path that is not held must leave the other path's count as it is.
  store_->release_active_model_dir(root_ / "not-held");  // ignored
  result = install();
  ASSERT_FALSE(result) << "the second worker still runs from it";
  EXPECT_EQ(result.error(), ErrorCode::model_integrity);

  store_->release_active_model_dir(*path);
  ASSERT_TRUE(install());
  EXPECT_FALSE(fs::exists(model_dir() / "extra"));
}

TEST_F(ModelInstall, StaleModelDirectoriesGoUnlessActive) {
  fs::create_directories(root_);
  // A 64-character name, bare or after ".staging-", is taken for the store's own directory. The
  // names with 63 or 65 characters and "mine" do not fit that form and must survive.
  const std::string other(64, 'e');
  for (const std::string& name :
       std::vector<std::string>{other, std::string(63, 'e'), std::string(65, 'e'),
                                ".staging-" + std::string(63, 'e'), "mine"}) {
    fs::create_directories(root_ / name);
    write_file(root_ / name / "f", "x");
  }
  fs::create_directories(root_ / (".staging-" + std::string(64, 'f')));
  // The hold protects the directory although it belongs to another digest than the store's own
  // manifest.
  store_->hold_active_model_dir(root_ / other);
  ASSERT_TRUE(install());
  // The 64-character staging directory is absent from this set, because the run removed it.
  EXPECT_EQ(entries(root_), (std::set<std::string>{digest_, "CACHEDIR.TAG", other,
                                                   std::string(63, 'e'), std::string(65, 'e'),
                                                   ".staging-" + std::string(63, 'e'), "mine"}));
  // The worker of the other manifest stopped: its directory goes now.
  store_->release_active_model_dir(root_ / other);
  // The last release removes the stale directory itself, without waiting for another run.
  EXPECT_FALSE(fs::exists(root_ / other));
  EXPECT_TRUE(fs::exists(root_ / "mine"));
}

TEST_F(ModelInstall, ModelsRootMustBeARealDirectory) {
  fs::create_directories(tmp_.path() / "data" / "elsewhere");
  fs::create_directory_symlink(tmp_.path() / "data" / "elsewhere", root_);
  auto linked = install();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), ErrorCode::model_integrity);
  EXPECT_EQ(store_->download_snapshot().phase, ModelDownloadPhase::failed);
  // Nothing may be written through the link, not even the tag file.
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "data" / "elsewhere"));

  // Removes the link and leaves its target, so a plain file can take the name.
  fs::remove(root_);
  write_file(root_, "a file");
  auto file = install();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), ErrorCode::model_integrity);
}

TEST_F(ModelInstall, InvalidManifestFailsEveryRun) {
  std::string text = manifest_text_;
  // The numbers 9 and 11 are the lengths of the names being replaced. The order matters: renaming
  // config.json first would create a second "vocab.txt" for this search to find. The result lists
  // two names that differ only in case.
  text.replace(text.find("vocab.txt"), 9, "VOCAB.txt");
  text.replace(text.find("config.json"), 11, "vocab.txt");
  store_ = make_store(std::nullopt, text);
  EXPECT_FALSE(store_->manifest());
  // With no usable manifest there is no list of sizes to add up.
  EXPECT_EQ(store_->download_snapshot().total_bytes, 0u);
  auto result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_integrity);
  EXPECT_FALSE(store_->is_installed());
}

// A manifest written before the model files were published has zero digests: a run fails at
// once without a request or a directory, even with the files served, laid out in the model
// directory or among the resources, and the record stays missing with the reason.
TEST_F(ModelInstall, PlaceholderDigestsFetchNothingAndLeaveTheRecordMissing) {
  EXPECT_TRUE(store_->has_source()) << "a manifest with the files' digests";
  std::vector<ModelFile> described;
  // Names and sizes stay real and only the digests are replaced, which is why the snapshots below
  // still report the full total.
  for (const auto& f : files_) described.push_back({f.name, f.bytes.size(), std::string(64, '0')});
  const std::string placeholder = testing::manifest_text_of(described);
  // url_path() and model_dir() follow digest_, so from here on they point at the placeholder
  // manifest's places, and the files must be served again under the new path.
  digest_ = manifest_digest(placeholder);
  for (const auto& f : files_) server_.put(url_path(f.name), f.bytes);
  const fs::path resources = tmp_.path() / "resources" / "rerivide-derir-8bit-mlx";
  write_model_dir(resources, files_);
  store_ = make_store(resources, placeholder);
  ASSERT_TRUE(store_->manifest()) << "the placeholder manifest is well formed";
  EXPECT_FALSE(store_->has_source());

  // The second round shows that the first left no state behind that changes the outcome.
  for (int run = 0; run < 2; ++run) {
    auto result = install();
    ASSERT_FALSE(result) << "run " << run;
    EXPECT_EQ(result.error(), ErrorCode::model_integrity) << "run " << run;
    const auto snapshot = store_->download_snapshot();
    EXPECT_EQ(snapshot.phase, ModelDownloadPhase::missing) << "run " << run;
    EXPECT_EQ(snapshot.error, ErrorCode::model_integrity) << "run " << run;
    EXPECT_EQ(snapshot.downloaded_bytes, 0u) << "run " << run;
    EXPECT_EQ(snapshot.total_bytes, total()) << "run " << run;
  }
  EXPECT_TRUE(server_.requests().empty()) << "a placeholder manifest fetched files";
  EXPECT_FALSE(fs::exists(root_)) << "the run created the models folder";
  EXPECT_FALSE(store_->is_installed());
}

TEST_F(ModelInstall, VerifiedResourceCopyIsCopiedInsteadOfDownloaded) {
  const fs::path resources = tmp_.path() / "resources" / "rerivide-derir-8bit-mlx";
  write_model_dir(resources, files_);
  store_ = make_store(resources);
  ASSERT_TRUE(install());
  expect_model_at(model_dir());
  EXPECT_TRUE(server_.requests().empty());

  // A resource copy with one wrong file is not used at all.
  fs::remove_all(root_);
  // The replacement has vocab.txt's size of 500 bytes, so only its content gives it away. The root
  // is cleared and the store rebuilt so that the earlier install cannot satisfy the run.
  write_file(resources / "vocab.txt", std::string(500, 'v'));
  store_ = make_store(resources);
  ASSERT_TRUE(install());
  expect_model_at(model_dir());
  // All five files are requested, including the four whose resource copies are still good.
  EXPECT_EQ(server_.requests().size(), 5u);
}

TEST_F(ModelInstall, BuiltInManifestStoreUsesTheDefaultServer) {
  // No run is started on this store, so the default server is not contacted.
  ModelStore store(root_, std::nullopt);
  ASSERT_TRUE(store.manifest());
  EXPECT_EQ(store.download_snapshot().total_bytes, 744'913'219u);
  // The address has the same shape as url_path(): server, "/models/ultra/", manifest digest, file
  // name.
  EXPECT_EQ(store.download_address(store.manifest()->files[0]),
            std::string(kDefaultDownloadServer) + "/models/ultra/" + store.manifest_digest() +
                "/config.json");
}

}  // namespace
}  // namespace corvane::model_store
