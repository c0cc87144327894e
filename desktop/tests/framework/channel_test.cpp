/*
 * A Channel is driven through a hand-pumped loop: its poster only stores callbacks, and they run
 * when the test calls drain(). The message tests therefore drain before they look at what arrived.
 * Closing is expected to be quicker: a poll that is waiting, or one made after the close, hears a
 * null message before the loop is drained.
 */
#include "framework/channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorpin {
namespace {

// Runs posted work when the test says so, like a UI loop would.
struct Loop {
  std::mutex mu;
  std::vector<std::function<void()>> queue;
  Channel::Poster poster() {
    // The poster holds a plain pointer to this Loop, so the tests declare the loop before the
    // channel and it is destroyed after it.
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mu);
      queue.push_back(std::move(fn));
    };
  }
  void drain() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mu);
        // Taking the batch out under the lock and running it unlocked lets a callback post more
        // work without deadlocking; the next pass picks that up.
        now.swap(queue);
      }
      if (now.empty()) return;
      for (auto& f : now) f();
    }
  }
};

TEST(Channel, DeliversInOrderOnePerPoll) {
  Loop loop;
  auto ch = std::make_shared<Channel>("c1", loop.poster());
  std::thread producer([&] {
    for (uint8_t i = 0; i < 200; i++) ASSERT_TRUE(ch->send({i}));
  });
  producer.join();
  std::vector<int> got;
  // One poll takes one message, so the callback polls again until 200 have come.
  std::function<void()> poll = [&] {
    ch->poll([&](const std::vector<uint8_t>* m) {
      ASSERT_NE(m, nullptr);
      got.push_back((*m)[0]);
      if (got.size() < 200) poll();
    });
  };
  poll();
  loop.drain();
  ASSERT_EQ(got.size(), 200u);
  for (int i = 0; i < 200; i++) EXPECT_EQ(got[i], i);
}

TEST(Channel, WaitingPollGetsTheNextMessage) {
  Loop loop;
  auto ch = std::make_shared<Channel>("c2", loop.poster());
  std::vector<uint8_t> got;
  ch->poll([&](const std::vector<uint8_t>* m) { got = *m; });
  loop.drain();
  EXPECT_TRUE(got.empty());
  ch->send({7, 8});
  loop.drain();
  EXPECT_EQ(got, (std::vector<uint8_t>{7, 8}));
}

TEST(Channel, ClosedChannelRefusesSendsAndAnswersPollsAsClosed) {
  Loop loop;
  auto ch = std::make_shared<Channel>("c3", loop.poster());
  bool closed_seen = false;
  ch->poll([&](const std::vector<uint8_t>* m) { closed_seen = (m == nullptr); });
  ch->close();
  EXPECT_TRUE(closed_seen);
  EXPECT_FALSE(ch->send({1}));
  bool second = false;
  ch->poll([&](const std::vector<uint8_t>* m) { second = (m == nullptr); });
  EXPECT_TRUE(second);
  loop.drain();
}

TEST(Channel, QueuedMessagesAreDroppedWithThePage) {
  Loop loop;
  auto ch = std::make_shared<Channel>("c4", loop.poster());
  ch->send({1});
  ch->send({2});
  ch->close();
  int delivered = 0;
  ch->poll([&](const std::vector<uint8_t>* m) { delivered += m != nullptr; });
  loop.drain();
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace vorpin
