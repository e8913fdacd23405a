// The bounded channel: room and order, a full channel refusing without waiting and keeping the
// message, a waiting send released by a receive, and the two ways a channel closes.
#include "base/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace corvane {
namespace {

TEST(BoundedChannel, TrySendRefusesWhenFullAndKeepsTheMessage) {
  auto [tx, rx] = make_bounded_channel<std::string>(2);
  std::string a = "a", b = "b", c = "c";
  EXPECT_EQ(tx.try_send(a), SendStatus::sent);
  EXPECT_EQ(tx.try_send(b), SendStatus::sent);
  EXPECT_EQ(tx.try_send(c), SendStatus::full);
  // A refused message must still be whole, because the same variable is sent again below once a
  // receive has made room.
  EXPECT_EQ(c, "c");
  EXPECT_EQ(rx.size(), 2u);
  EXPECT_EQ(tx.queued(), 2u);
  EXPECT_EQ(rx.receive(), "a");
  EXPECT_EQ(tx.try_send(c), SendStatus::sent);
  EXPECT_EQ(rx.receive(), "b");
  EXPECT_EQ(rx.receive(), "c");
}

TEST(BoundedChannel, BlockingSendWaitsForRoom) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> sent{false};
  // The task owns a copy of the sender; the lambda is mutable because `send` is called on that
  // captured copy.
  auto waiting = std::async(std::launch::async, [&, sender = tx]() mutable {
    bool ok = sender.send(2);
    sent = true;
    return ok;
  });
  // The second send cannot finish while the one slot is taken.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_FALSE(sent);
  // Taking 1 frees the only slot, which lets the waiting send finish; `get` returns after that, so
  // 2 is already queued for the last receive.
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(rx.receive(), 2);
}

TEST(BoundedChannel, ReceiverDrainsThenEndsWhenEverySenderIsGone) {
  auto [tx, rx] = make_bounded_channel<int>(4);
  // Held by pointer so that `reset` can end this second sender at a chosen moment, after the first
  // one is gone.
  auto copy = std::make_unique<ChannelSender<int>>(tx);
  ASSERT_TRUE(tx.send(7));
  { auto gone = std::move(tx); }
  auto next = std::async(std::launch::async, [&receiver = rx] {
    auto first = receiver.receive();
    auto second = receiver.receive();
    return std::make_pair(first, second);
  });
  ASSERT_TRUE(copy->send(8));
  copy.reset();
  // Waiting for the task here leaves this thread as the only user of the receiver before it
  // receives again.
  auto [first, second] = next.get();
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 8);
  // The end shows only when the queue is empty and no sender is left; with a sender still alive
  // this call would wait.
  EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(BoundedChannel, SendsFailOnceTheReceiverIsGoneAlsoAWaitingOne) {
  auto made = make_bounded_channel<int>(1);
  ChannelSender<int> tx = std::move(made.first);
  auto rx = std::make_unique<ChannelReceiver<int>>(std::move(made.second));
  ASSERT_TRUE(tx.send(1));
  auto waiting = std::async(std::launch::async, [sender = tx]() mutable { return sender.send(2); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  // The queue still holds 1, so it is the receiver's end, not new room, that releases the waiting
  // send.
  rx.reset();
  EXPECT_FALSE(waiting.get());
  int v = 3;
  EXPECT_EQ(tx.try_send(v), SendStatus::closed);
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(tx.send(4));
}

}  // namespace
}  // namespace corvane
