// A second engine instance that never installs the model (the meetings' engine) beside the
// dictation's engine over one model store: it uses only the model the store has verified, it
// never waits for or joins the dictation's installation, and cancelling either engine leaves the
// other's work alone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>

#include "base/mutex.hpp"
#include "engine_fixture.hpp"

namespace corvane::ultra_speech {
namespace {

using namespace std::chrono_literals;

const std::vector<float> kSecond(16000, 0.125f);

class StringSource : public model_store::ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  expected<std::size_t, ErrorCode> read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Serves the model's files by name once the test opens it; until then every fetch waits, and a
// fetch whose cancel flag is set fails.
class HeldFetcher : public model_store::ModelFetcher {
 public:
  explicit HeldFetcher(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  expected<model_store::FetchedResponse, ErrorCode> fetch(
      const std::string& address, std::uint64_t, const std::atomic<bool>& cancel) override {
    MutexLock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    while (!open_ && !cancel.load()) {
      lock.wait_for(changed_, 5ms, [&]() REQUIRES(mutex_) { return open_; });
    }
    if (!open_) {
      cancelled_ = true;
      return unexpected(ErrorCode::model_download);
    }
    const std::string& bytes = files_.at(address.substr(address.rfind('/') + 1));
    return model_store::FetchedResponse{200, bytes.size(), std::nullopt,
                                        std::make_unique<StringSource>(bytes)};
  }

  void wait_entered() {
    MutexLock lock(mutex_);
    lock.wait(changed_, [&]() REQUIRES(mutex_) { return entered_; });
  }
  void open() {
    MutexLock lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool cancelled() {
    MutexLock lock(mutex_);
    return cancelled_;
  }

 private:
  const std::map<std::string, std::string> files_;
  Mutex mutex_;
  std::condition_variable changed_;
  bool entered_ GUARDED_BY(mutex_) = false;
  bool open_ GUARDED_BY(mutex_) = false;
  bool cancelled_ GUARDED_BY(mutex_) = false;
};

class EngineWithoutInstallation : public testing::EngineFixture {
 protected:
  // A store whose model is not on disk yet and must be fetched through `fetcher_`.
  void SetUp() override {
    EngineFixture::SetUp();
    use_fake_worker("ready\nserve hello there\n");
    std::filesystem::remove_all(model_dir());
    fetcher_ = std::make_shared<HeldFetcher>(
        std::map<std::string, std::string>(files_.begin(), files_.end()));
    model_store::ModelStoreOptions options;
    options.manifest_text = manifest_text_;
    options.fetcher = fetcher_;
    store_ =
        std::make_shared<model_store::ModelStore>(models_root(), std::nullopt, std::move(options));
  }
  static UltraSpeechEngineOptions without_installation() {
    UltraSpeechEngineOptions options;
    options.installs_model = false;
    return options;
  }
  // Opens the fetcher whatever happens, so that no case is left waiting on it.
  void TearDown() override {
    if (fetcher_) fetcher_->open();
  }

  std::shared_ptr<HeldFetcher> fetcher_;
};

TEST(UltraSpeechEngineOptions, InstallsTheModelByDefault) {
  EXPECT_TRUE(UltraSpeechEngineOptions().installs_model);
}

TEST_F(EngineWithoutInstallation, UsesOnlyTheVerifiedModelAndLeavesTheInstallationAlone) {
  auto dictation = make_engine();
  auto meetings = make_engine(without_installation());
  auto r = meetings->prepare(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::model_download);

  auto installing =
      std::async(std::launch::async, [&] { return dictation->prepare(std::nullopt); });
  fetcher_->wait_entered();
  // While the dictation's installation waits for the network, the meetings' engine answers at
  // once, and its cancel does not stop that installation.
  auto during = std::async(std::launch::async, [&] {
    auto prepared = meetings->prepare(std::nullopt);
    auto heard = meetings->transcribe(kSecond, "en-US");
    meetings->cancel();
    return std::make_pair(prepared, heard);
  });
  const bool answered_at_once = during.wait_for(30s) == std::future_status::ready;
  fetcher_->open();
  ASSERT_TRUE(answered_at_once) << "the meetings' engine waited for the installation";
  const auto [prepared, heard] = during.get();
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), ErrorCode::model_download);
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error(), ErrorCode::model_download);

  // The installation went on to the end: no fetch saw a cancel.
  EXPECT_TRUE(installing.get());
  EXPECT_FALSE(fetcher_->cancelled());
  EXPECT_EQ(started_pids().size(), 1u);

  // Now both engines run a worker of their own from the one directory.
  auto meeting_words = meetings->transcribe(kSecond, "en-US");
  ASSERT_TRUE(meeting_words && *meeting_words);
  EXPECT_EQ((*meeting_words)->text, "hello there");
  EXPECT_EQ(started_pids().size(), 2u);

  // Cancelling the dictation kills only the dictation's worker.
  dictation->cancel();
  meeting_words = meetings->transcribe(kSecond, "en-US");
  ASSERT_TRUE(meeting_words && *meeting_words);
  EXPECT_EQ(started_pids().size(), 2u);
  EXPECT_FALSE(testing::process_gone(started_pids()[1]));
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(started_pids()[0]); }));
}

TEST_F(EngineWithoutInstallation, ACancelledDictationInstallationFailsOnlyTheDictation) {
  auto dictation = make_engine();
  auto installing =
      std::async(std::launch::async, [&] { return dictation->prepare(std::nullopt); });
  fetcher_->wait_entered();
  dictation->cancel();
  // The dictation's own cancel stops its installation (the call under way fails).
  auto r = installing.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::inference_failed);
  EXPECT_TRUE(fetcher_->cancelled());
}

}  // namespace
}  // namespace corvane::ultra_speech
