#include "ultra_speech/reply_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/unique_fd.hpp"

namespace corvane::ultra_speech {
namespace {

constexpr const char* kRevision = "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64";

TEST(ParseResponse, ReadsTheSixMembersAndSkipsTheRest) {
  auto r = parse_response(
      " {\"id\":3,\"ok\":true,\"text\":\"hi\",\"language\":\"en\",\"elapsedMs\":12,"
      "\"modelRevision\":\"" +
      std::string(kRevision) +
      "\",\"peakRssBytes\":123,\"error\":{\"nested\":[1,2]},\"future\":null}\r\n\t");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Response{3, true, "hi", "en", 12.0, kRevision}));

  auto bare = parse_response(R"({"ok":false,"id":0,"text":null,"elapsedMs":1.5})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (Response{0, false, std::nullopt, std::nullopt, 1.5, std::nullopt}));
}

TEST(ParseResponse, RefusesMalformedReplies) {
  for (const char* line : {
           "", "not json", "[1,2]",
           R"({"ok":true})",                            // no id
           R"({"id":1})",                               // no ok
           R"({"id":-1,"ok":true})",                    // negative id
           R"({"id":1.0,"ok":true})",                   // fractional id
           R"({"id":"1","ok":true})",                   // id as text
           R"({"id":1,"ok":"true"})",                   // ok as text
           R"({"id":1,"ok":true,"elapsedMs":"5"})",     // elapsedMs as text
           R"({"id":1,"ok":true,"text":5})",            // text as number
           R"({"id":1,"ok":true,"language":false})",    // language as boolean
           R"({"id":1,"ok":true,"modelRevision":[]})",  // revision as array
           R"({"id":1,"ok":true,"id":2})",              // repeated member
           R"({"id":1,"ok":true} x)",                   // text after the object
           R"({"id":1,"ok":true}{"id":2,"ok":true})",   // two objects
           R"({"id":18446744073709551616,"ok":true})",  // beyond 64 bits
       }) {
    auto r = parse_response(line);
    ASSERT_FALSE(r) << line;
    EXPECT_EQ(r.error(), ErrorCode::inference_failed) << line;
  }
}

// A pipe the test writes into and the reader reads from.
class ReplyPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_.reset(fds[0]);
    write_.reset(fds[1]);
  }
  // Writes from another thread, since a reply can be larger than the pipe's buffer.
  std::thread writer(std::string bytes, bool close_after) {
    return std::thread([this, bytes = std::move(bytes), close_after] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::write(write_.get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (close_after) write_.reset();
    });
  }
  // A valid reply line of exactly `size` bytes, line feed included.
  static std::string line_of_size(std::size_t size) {
    const std::string head = R"({"id":1,"ok":true,"text":")";
    const std::string tail = "\"}\n";
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  }
  UniqueFd read_;
  UniqueFd write_;
};

TEST_F(ReplyPipe, ALineOfExactlyTheLimitPassesAndOneByteMoreFails) {
  {
    auto w = writer(line_of_size(kReplyLineLimit), false);
    ReplyReader reader(read_.get());
    auto r = reader.read_response();
    w.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text->size(), kReplyLineLimit - 29);
  }
  {
    auto w = writer(line_of_size(kReplyLineLimit + 1), true);
    ReplyReader reader(read_.get());
    auto r = reader.read_response();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorCode::inference_failed);
    read_.reset();  // the writer may still be blocked on the rest of the line
    w.join();
  }
}

TEST_F(ReplyPipe, AssemblesALineFromPiecesAndKeepsWhatFollowsForTheNextReply) {
  ReplyReader reader(read_.get());
  std::thread w([this] {
    for (std::string piece : {"{\"id\":1,", "\"ok\":tr", "ue}\n{\"id\":2,\"ok\":false}\n{\"id\""}) {
      ASSERT_EQ(::write(write_.get(), piece.data(), piece.size()),
                static_cast<ssize_t>(piece.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    write_.reset();
  });
  auto first = reader.read_response();
  auto second = reader.read_response();
  auto third = reader.read_response();  // ends without a line feed
  w.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 1u);
  EXPECT_TRUE(first->ok);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, 2u);
  EXPECT_FALSE(second->ok);
  EXPECT_FALSE(third);
}

TEST_F(ReplyPipe, EndOfOutputAndReadErrorsFail) {
  write_.reset();
  ReplyReader at_end(read_.get());
  EXPECT_FALSE(at_end.read_response());  // before any byte

  ReplyReader broken(-1);
  auto r = broken.read_response();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorCode::inference_failed);
}

TEST_F(ReplyPipe, AnEmptyLineIsNotAReply) {
  ASSERT_EQ(::write(write_.get(), "\n", 1), 1);
  ReplyReader reader(read_.get());
  EXPECT_FALSE(reader.read_response());
}

}  // namespace
}  // namespace corvane::ultra_speech
