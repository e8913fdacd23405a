/*
 * Runs single-file transfers through the real curl client against a local HTTPS test server, and
 * local copies through the same kind of transfer context. The fixture publishes one file and opens
 * a temporary staging directory. A test then stages a partial file, sets a misbehaviour or changes
 * the options, and calls download(). Afterwards it compares the error code, the bytes left on
 * disk, the request log and the progress values. The cancel and abandon flags are shared with the
 * running transfer, so they can be raised from another thread or from the progress callback.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "model_fixture.hpp"
#include "model_store/https_fetcher.hpp"
#include "model_store/transfer.hpp"
#include "platform/linux/curl_https_client.hpp"

namespace corvane::model_store {
namespace {

namespace fs = std::filesystem;
using corvane::testing::Misbehaviour;
using corvane::testing::TestHttpsServer;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The last byte has index 401491, which the Content-Range strings below spell out, so a new size
// must be carried over there. The size must also stay above the stall and drop offsets, the
// largest being 150'000.
constexpr std::size_t kSize = 401'492;
const std::string kPath = "/models/ultra/" + std::string(64, 'd') + "/config.json";

class ModelDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = corvane::testing::deterministic_bytes("config", kSize);
    file_ = ModelFile{"config.json", kSize, sha256_hex(content_)};
    server_.put(kPath, content_);
    staging_ = std::move(*open_dir_path(tmp_.path()));
    options_.ca_file = server_.ca_file();
    // Both callbacks capture the fixture and are called while download() runs. A test may replace
    // the reporter, and progress_ then stays empty.
    context_.report_progress = [this](std::uint64_t n) { progress_.push_back(n); };
    context_.abandoned = [this] { return abandon_.load(); };
    // Stands for bytes finished before this file. Reported progress includes them, so a fresh
    // download runs from 5000 to 406'492.
    context_.completed_size = 5000;
  }

  Result<void> download(const std::string& address = "") {
    // A new fetcher is built on every call, so a change to options_ takes effect at the next
    // download().
    HttpsFetcher fetcher(std::make_shared<corvane::platform::CurlHttpsClient>(), options_);
    return download_model_file(fetcher, address.empty() ? server_.base_url() + kPath : address,
                               cancel_, staging_.get(), file_, context_);
  }
  fs::path staged() const { return tmp_.path() / "config.json"; }
  // Tells "nothing was sent" apart from "sent without a range": a check for the empty string fails
  // if the server saw no request at all.
  std::string last_range() const {
    auto requests = server_.requests();
    if (requests.empty()) return "(no request)";
    auto it = requests.back().headers.find("range");
    return it == requests.back().headers.end() ? "" : it->second;
  }

  TestHttpsServer server_;
  TempDir tmp_;
  UniqueFd staging_;
  std::string content_;
  ModelFile file_;
  HttpsOptions options_;
  TransferContext context_;
  std::vector<std::uint64_t> progress_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> abandon_{false};
};

TEST_F(ModelDownload, FreshDownloadWritesTheWholeFileWithoutARange) {
  ASSERT_TRUE(download());
  EXPECT_EQ(read_file(staged()), content_);
  EXPECT_EQ(last_range(), "");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // Sizes and range offsets count the bytes of the file itself, so the client asks for the body
  // without compression.
  EXPECT_EQ(requests[0].headers.at("accept-encoding"), "identity");
  struct stat st;
  ASSERT_EQ(::stat(staged().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_FALSE(progress_.empty());
  // The first report comes before any byte of this file is counted.
  EXPECT_EQ(progress_.front(), 5000u);
  EXPECT_EQ(progress_.back(), 5000u + kSize);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
}

TEST_F(ModelDownload, PartialFileResumesWithARangeRequest) {
  write_file(staged(), content_.substr(0, 1000));
  ASSERT_TRUE(download());
  EXPECT_EQ(last_range(), "bytes=1000-");
  EXPECT_EQ(read_file(staged()), content_);
  // Resuming counts the staged bytes at once: 5000 finished before plus 1000 on disk.
  EXPECT_EQ(progress_.front(), 6000u);
}

TEST_F(ModelDownload, FullOrLargerStagingFileStartsOver) {
  // At full size there is no remainder to request. The wrong content proves that the old bytes are
  // replaced and not accepted for their length.
  write_file(staged(), std::string(kSize, 'x'));
  ASSERT_TRUE(download());
  EXPECT_EQ(last_range(), "");
  EXPECT_EQ(read_file(staged()), content_);
}

TEST_F(ModelDownload, WholeFileAnswerToARangeRequestRewritesFromTheStart) {
  // The staged bytes differ from the real ones, so appending the 200 body to them, or keeping
  // them, would show in the final comparison.
  write_file(staged(), std::string(1000, 'x'));
  server_.misbehave(kPath, {.ignore_range = true});
  ASSERT_TRUE(download());
  EXPECT_EQ(last_range(), "bytes=1000-");
  EXPECT_EQ(read_file(staged()), content_);
}

TEST_F(ModelDownload, RefusedAnswers) {
  struct Case {
    const char* what;
    std::size_t staged_bytes;  // 0: no staging file
    Misbehaviour misbehaviour;
    ErrorCode code;
  };
  // With 1000 bytes staged the request is "bytes=1000-" and the matching answer is "bytes
  // 1000-401491/401492". The range rows alter one part of it: the total, the start (999) or the
  // digits (01000). A bad status or range gives model_download, while a content encoding or a
  // wrong declared length gives model_integrity.
  const Case cases[] = {
      {"206 with an asterisk for the total",
       1000,
       {.content_range = "bytes 1000-401491/*"},
       ErrorCode::model_download},
      {"206 with another range",
       1000,
       {.content_range = "bytes 999-401491/401492"},
       ErrorCode::model_download},
      {"206 with leading zeros",
       1000,
       {.content_range = "bytes 01000-401491/401492"},
       ErrorCode::model_download},
      {"206 without content range", 1000, {.omit_content_range = true}, ErrorCode::model_download},
      {"206 to a request without range", 0, {.status = 206}, ErrorCode::model_download},
      {"200 with a content range",
       1000,
       {.ignore_range = true, .content_range = "bytes 0-401491/401492"},
       ErrorCode::model_download},
      {"404", 0, {.status = 404}, ErrorCode::model_download},
      {"500", 1000, {.status = 500}, ErrorCode::model_download},
      {"redirect to http",
       0,
       {.redirect_to = "http://127.0.0.1:1" + kPath},
       ErrorCode::model_download},
      {"gzip on a 200", 0, {.content_encoding = "gzip"}, ErrorCode::model_integrity},
      {"gzip on a 206", 1000, {.content_encoding = "gzip"}, ErrorCode::model_integrity},
      {"declared length one byte short",
       0,
       {.declared_length_delta = -1},
       ErrorCode::model_integrity},
      {"declared length one byte long after a 200 to a range request",
       1000,
       {.ignore_range = true, .declared_length_delta = 1},
       ErrorCode::model_integrity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from its own staging state, so the bytes compared afterwards cannot come
    // from an earlier row.
    fs::remove(staged());
    if (c.staged_bytes > 0) write_file(staged(), content_.substr(0, c.staged_bytes));
    server_.misbehave(kPath, c.misbehaviour);
    auto result = download();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.code);
    // Nothing is written when the head is refused: the partial file is as it was.
    if (c.staged_bytes > 0) {
      EXPECT_EQ(read_file(staged()), content_.substr(0, c.staged_bytes));
    } else {
      EXPECT_FALSE(fs::exists(staged()));
    }
  }
}

TEST_F(ModelDownload, BodiesOfTheWrongLength) {
  {
    SCOPED_TRACE("undeclared length, one byte short");
    // Without a declared length the head gives nothing to refuse. The body is written, and the
    // shortfall shows when it ends at 401'491 bytes.
    server_.misbehave(kPath, {.omit_content_length = true, .body_delta = -1});
    auto result = download();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ErrorCode::model_download);
    EXPECT_EQ(read_file(staged()), content_.substr(0, kSize - 1)) << "written before failing";
  }
  {
    SCOPED_TRACE("undeclared length, one byte long");
    fs::remove(staged());
    server_.misbehave(kPath, {.omit_content_length = true, .body_delta = 1});
    auto result = download();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ErrorCode::model_integrity);
    // How much is on disk when the excess is noticed depends on how the body is split into chunks,
    // so the test asks for a correct prefix of at most kSize bytes.
    EXPECT_LE(fs::file_size(staged()), kSize) << "the extra byte is not written";
    EXPECT_EQ(content_.substr(0, fs::file_size(staged())), read_file(staged()));
  }
  {
    SCOPED_TRACE("declared length, connection dropped mid-body");
    fs::remove(staged());
    server_.misbehave(kPath, {.drop_after = 100'000});
    auto result = download();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ErrorCode::model_download);
    EXPECT_EQ(read_file(staged()), content_.substr(0, 100'000)) << "the partial file stays";
  }
}

TEST_F(ModelDownload, RedirectionToHttpsIsFollowed) {
  server_.misbehave(kPath, {.redirect_to = server_.base_url() + "/elsewhere"});
  // The target is on the same test server, so the same CA file vouches for it.
  server_.put("/elsewhere", content_);
  ASSERT_TRUE(download());
  EXPECT_EQ(read_file(staged()), content_);
}

TEST_F(ModelDownload, OnlyVerifiedHttpsIsUsed) {
  auto plain = download("http://127.0.0.1:" + std::to_string(server_.port()) + kPath);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), ErrorCode::model_download);
  EXPECT_EQ(server_.requests().size(), 0u);

  options_.ca_file.reset();  // the system store does not know the test CA
  auto untrusted = download();
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error(), ErrorCode::model_download);
  EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(ModelDownload, CancelWhileTheServerDelaysItsAnswer) {
  server_.misbehave(kPath, {.stall_before_head = std::chrono::seconds(20)});
  std::jthread canceller([this] {
    // The pause lets the request go out first, so the flag rises during the wait for the head.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel_.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  auto result = download();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  // Below the server's delay: the flag is watched while waiting.
  EXPECT_LT(elapsed, std::chrono::seconds(20)) << "the download waited out the server's delay";
}

TEST_F(ModelDownload, CancelMidBodyKeepsWhatArrived) {
  server_.misbehave(kPath, {.stall_after = 150'000, .stall_for = std::chrono::seconds(20)});
  context_.report_progress = [this](std::uint64_t n) {
    // Raised at 155'000, which is 5000 finished before plus the 150'000 bytes sent ahead of the
    // stall. Cancelling at that point makes the exact file length predictable.
    if (n >= 5000 + 150'000) cancel_.store(true);
  };
  auto result = download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  EXPECT_EQ(read_file(staged()), content_.substr(0, 150'000));
}

TEST_F(ModelDownload, SilenceLongerThanTheReadTimeoutFails) {
  // Far below the 20 second stall, so the timeout ends the transfer and not the server resuming.
  options_.read_timeout = std::chrono::milliseconds(300);
  server_.misbehave(kPath, {.stall_after = 50'000, .stall_for = std::chrono::seconds(20)});
  auto result = download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  EXPECT_EQ(read_file(staged()), content_.substr(0, 50'000));
}

TEST_F(ModelDownload, AbandonedRunStopsBetweenChunks) {
  context_.report_progress = [this](std::uint64_t n) {
    // The threshold is 70'536, reached well before the end at 406'492. The stopping point depends
    // on the chunk size, so only loose bounds are checked.
    if (n > 5000 + 65536) abandon_.store(true);
  };
  auto result = download();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_download);
  const auto kept = fs::file_size(staged());
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, kSize);
}

TEST_F(ModelDownload, CopyFromALocalSource) {
  const fs::path source = tmp_.path() / "source";
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    // The code in the passing row is not read, because the error is compared only when ok is
    // false.
    ErrorCode code;
  } cases[] = {
      {"exact", content_, true, ErrorCode::model_load},
      {"one byte short", content_.substr(0, kSize - 1), false, ErrorCode::model_download},
      {"one byte long", content_ + "x", false, ErrorCode::model_integrity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(source, c.bytes);
    auto dir = open_dir_path(tmp_.path());
    auto in = open_file(dir->get(), "source", FileOpen::read);
    // Truncating clears the copy left by the previous row.
    auto out = open_file(dir->get(), "copy", FileOpen::create_truncate);
    ASSERT_TRUE(in && out);
    FileSource reader(in->get());
    auto result = copy_with_progress(reader, out->get(), kSize, context_);
    EXPECT_EQ(result.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(read_file(tmp_.path() / "copy"), content_);
    } else {
      EXPECT_EQ(result.error(), c.code);
    }
  }
}

}  // namespace
}  // namespace corvane::model_store
