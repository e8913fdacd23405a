#include "ultra_speech/worker_link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace corvane::ultra_speech {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReady = R"({"id":0,"ok":true,"modelRevision":"r"})"
                               "\n";

// The worker's side of the two pipes, held by the test, and the link thread between them.
class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process keeps SIGPIPE at its default action here: a write to a gone worker that raised
    // it would end this test program.
    ::signal(SIGPIPE, SIG_DFL);
    int out[2], in[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    worker_stdout_.reset(out[1]);
    worker_stdin_.reset(in[0]);
    WorkerLink link{replies_, requests_, UniqueFd(out[0]), UniqueFd(in[1])};
    thread_ = std::thread([link = std::move(link)]() mutable { worker_io_loop(std::move(link)); });
  }
  void TearDown() override {
    requests_->close();
    worker_stdout_.reset();
    if (thread_.joinable()) thread_.join();
  }

  void worker_writes(std::string_view bytes) {
    ASSERT_EQ(::write(worker_stdout_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next message; fails the test when none comes.
  ReplyMessage next_reply() {
    ReplyMessage message;
    EXPECT_EQ(replies_->receive_for(30s, &message), ReplyChannel::Status::message);
    return message;
  }
  ReplyChannel::Status reply_status_after_thread_ended() {
    thread_.join();
    ReplyMessage ignored;
    return replies_->receive_for(0s, &ignored);
  }
  // Reads what the thread wrote to the worker's input until `count` bytes or its end.
  std::string worker_reads(std::size_t count) {
    std::string got;
    char block[4096];
    while (got.size() < count) {
      ssize_t n = ::read(worker_stdin_.get(), block, std::min(sizeof block, count - got.size()));
      if (n <= 0) break;
      got.append(block, static_cast<std::size_t>(n));
    }
    return got;
  }
  bool worker_input_ended() {
    char c;
    return ::read(worker_stdin_.get(), &c, 1) == 0;
  }

  std::shared_ptr<ReplyChannel> replies_ = std::make_shared<ReplyChannel>(steady_clock());
  std::shared_ptr<RequestChannel> requests_ = std::make_shared<RequestChannel>(steady_clock());
  UniqueFd worker_stdout_;
  UniqueFd worker_stdin_;
  std::thread thread_;
};

TEST_F(Link, PassesTheReadyLineThenOneReplyPerRequest) {
  worker_writes(kReady);
  auto ready = next_reply();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->model_revision, "r");

  for (int id = 1; id <= 2; ++id) {
    const std::string request =
        R"({"id":)" + std::to_string(id) + R"(,"samples":"","locale":null})";
    requests_->send(request);
    EXPECT_EQ(worker_reads(request.size() + 1), request + "\n");
    worker_writes(R"({"id":)" + std::to_string(id) + R"(,"ok":true})" + "\n");
    auto reply = next_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, static_cast<std::uint64_t>(id));
  }
}

TEST_F(Link, AFailedFirstReplyEndsTheThreadAndClosesTheWorkersInput) {
  worker_writes("{\"id\":0,\"ok\":true\n");  // not JSON
  auto first = next_reply();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ErrorCode::inference_failed);
  EXPECT_EQ(reply_status_after_thread_ended(), ReplyChannel::Status::closed);
  EXPECT_TRUE(worker_input_ended());
  EXPECT_FALSE(requests_->send("late")) << "a request after the end is refused";
}

TEST_F(Link, AWorkerThatEndsBeforeItsReadyLineGivesInferenceFailed) {
  worker_stdout_.reset();
  auto first = next_reply();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ErrorCode::inference_failed);
  EXPECT_EQ(reply_status_after_thread_ended(), ReplyChannel::Status::closed);
}

TEST_F(Link, ClosingTheRequestChannelEndsTheThreadAndTheWorkersInput) {
  worker_writes(kReady);
  ASSERT_TRUE(next_reply());
  requests_->close();
  EXPECT_TRUE(worker_input_ended());
  EXPECT_EQ(reply_status_after_thread_ended(), ReplyChannel::Status::closed);
}

TEST_F(Link, AWorkerGoneWhileARequestIsWrittenGivesInferenceFailedWithoutSigpipe) {
  worker_writes(kReady);
  ASSERT_TRUE(next_reply());
  // Far more than a pipe holds, so the thread is still writing when the worker goes.
  requests_->send(std::string(4 << 20, 'a'));
  EXPECT_EQ(worker_reads(1000).size(), 1000u);
  worker_stdin_.reset();
  auto reply = next_reply();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), ErrorCode::inference_failed);
  EXPECT_EQ(reply_status_after_thread_ended(), ReplyChannel::Status::closed);
}

TEST_F(Link, AReplyNobodyWaitsForEndsTheThread) {
  worker_writes(kReady);
  ASSERT_TRUE(next_reply());
  requests_->send("{}");
  EXPECT_EQ(worker_reads(3), "{}\n");
  replies_->close();  // the engine gave up on this worker
  worker_writes("{\"id\":1,\"ok\":true}\n");
  thread_.join();
  EXPECT_TRUE(worker_input_ended());
}

}  // namespace
}  // namespace corvane::ultra_speech
