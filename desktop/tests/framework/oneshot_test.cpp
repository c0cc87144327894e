/*
 * Checks the one-shot channel, the CancelToken and FirstOf, which waits for whichever of several
 * sources gets ready first. A channel ends in one of two ways, by a value or by the loss of its
 * sender, and both count as ready; a time-out or a cancel ends just the wait and leaves the
 * channel open. Most cases are rows of a table whose function acts on the sender or token, either
 * before the wait or from a `Later` thread during it. Upper bounds on the elapsed time show that a
 * wait was woken by the event and not by its deadline.
 */
#include "framework/oneshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "framework/first_of.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using IntRx = OneShotReceiver<int>;
using StrRx = OneShotReceiver<std::string>;

// Runs fn on another thread after `delay`; joined on destruction.
class Later {
 public:
  // The thread starts inside the constructor, so whatever fn refers to must exist already and must
  // outlive this object.
  Later(std::chrono::milliseconds delay, std::function<void()> fn)
      : thread_([delay, fn = std::move(fn)] {
          std::this_thread::sleep_for(delay);
          fn();
        }) {}
  // Joining here means that fn is done when the scope ends, which lets it capture locals declared
  // earlier by reference.
  ~Later() { thread_.join(); }

 private:
  std::thread thread_;
};

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(OneShot, WaitTellsEachOutcome) {
  struct Case {
    const char* name;
    std::chrono::milliseconds timeout;
    // Acts on the channel; may return a helper that acts later from another thread.
    std::function<std::unique_ptr<Later>(OneShotSender<int>&, CancelToken&)> arrange;
    IntRx::Status want;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"value sent before the wait", 5s,
       [](auto& tx, auto&) {
         // send is called on an rvalue: sending uses the sender up.
         EXPECT_TRUE(std::move(tx).send(7));
         return nullptr;
       },
       IntRx::Status::value, 7},
      {"value sent during the wait", 5s,
       [](auto& tx, auto&) {
         return std::make_unique<Later>(30ms, [&tx] { EXPECT_TRUE(std::move(tx).send(8)); });
       },
       IntRx::Status::value, 8},
      {"sender dropped before the wait", 5s,
       [](auto& tx, auto&) {
         // Moving the sender into a local drops it at the closing brace, which closes the channel
         // without a value.
         OneShotSender<int> gone = std::move(tx);
         return nullptr;
       },
       IntRx::Status::closed, std::nullopt},
      {"sender dropped during the wait", 5s,
       [](auto& tx, auto&) {
         return std::make_unique<Later>(30ms, [&tx] { OneShotSender<int> gone = std::move(tx); });
       },
       IntRx::Status::closed, std::nullopt},
      {"nothing happens", 40ms, [](auto&, auto&) { return nullptr; }, IntRx::Status::timed_out, std::nullopt},
      {"cancelled before the wait", 5s,
       [](auto&, auto& cancel) {
         cancel.cancel();
         return nullptr;
       },
       IntRx::Status::cancelled, std::nullopt},
      {"cancelled during the wait", 5s,
       [](auto&, auto& cancel) { return std::make_unique<Later>(30ms, [&cancel] { cancel.cancel(); }); },
       IntRx::Status::cancelled, std::nullopt},
      {"value wins over a cancel already fired", 5s,
       [](auto& tx, auto& cancel) {
         // Both events are present when the wait begins. The value has to win, or a result that
         // was already delivered would be lost to a late cancel.
         EXPECT_TRUE(std::move(tx).send(9));
         cancel.cancel();
         return nullptr;
       },
       IntRx::Status::value, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = oneshot<int>();
    CancelToken cancel;
    auto start = Clock::now();
    IntRx::Status got;
    {
      // The inner block joins the helper before the checks, so no other thread touches tx or
      // cancel while they are examined. It also means that `took` includes the helper's 30 ms.
      auto later = c.arrange(tx, cancel);
      got = rx.wait(c.timeout, &cancel);
    }
    auto took = since(start);
    EXPECT_EQ(got, c.want);
    if (c.want == IntRx::Status::timed_out) {
      // The lower bound applies to the time-out alone; the other outcomes must come well before
      // their 5 s limit.
      EXPECT_GE(took, c.timeout);
    } else {
      EXPECT_LT(took, 2s) << "woke by the deadline, not by the event";
    }
    // For outcomes without a value the table holds nullopt, so take on an empty or closed channel
    // must return nothing.
    EXPECT_EQ(rx.take(), c.value);
    // A cancelled or timed out wait does not make the channel ready, because the sender can still
    // deliver.
    EXPECT_EQ(rx.ready(), c.want == IntRx::Status::value || c.want == IntRx::Status::closed);
  }
}

TEST(OneShot, ValueIsTakenOnceAndMovesOut) {
  // unique_ptr cannot be copied, so this also proves that the channel moves its value all the way
  // through.
  auto [tx, rx] = oneshot<std::unique_ptr<std::string>>();
  ASSERT_TRUE(std::move(tx).send(std::make_unique<std::string>("token")));
  auto first = rx.take();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, "token");
  EXPECT_FALSE(rx.take().has_value());
  // The status still says value after the value was taken. It tells how the channel ended, not
  // that take has something left to give.
  EXPECT_EQ(rx.wait(0ms), OneShotReceiver<std::unique_ptr<std::string>>::Status::value);
}

TEST(OneShot, SendAfterTheReceiverGaveUpFailsAndDropsTheValue) {
  struct Case {
    const char* name;
    std::function<void(OneShotReceiver<std::shared_ptr<int>>&)> give_up;
  };
  // The ways to give up that must look alike to the sender. Moving the receiver into a local
  // destroys it at the closing brace.
  const Case cases[] = {
      {"receiver destroyed", [](auto& rx) { auto gone = std::move(rx); }},
      {"receiver closed", [](auto& rx) { rx.close(); }},
      {"receiver timed out then destroyed",
       [](auto& rx) {
         EXPECT_EQ(rx.wait(10ms), OneShotReceiver<std::shared_ptr<int>>::Status::timed_out);
         auto gone = std::move(rx);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = oneshot<std::shared_ptr<int>>();
    c.give_up(rx);
    EXPECT_TRUE(tx.receiver_gone());
    auto payload = std::make_shared<int>(1);
    // The weak pointer expires once no owner is left, so it reveals a copy kept in the channel
    // after the failed send.
    std::weak_ptr<int> watch = payload;
    auto start = Clock::now();
    EXPECT_FALSE(std::move(tx).send(std::move(payload)));
    EXPECT_LT(since(start), 2s);  // it returns at once; only a blocked send would take long
    EXPECT_TRUE(watch.expired()) << "an unwanted value must not linger in the slot";
  }
}

TEST(OneShot, UnreadValueIsReleasedWithTheReceiver) {
  auto [tx, rx] = oneshot<std::shared_ptr<int>>();
  auto payload = std::make_shared<int>(1);
  std::weak_ptr<int> watch = payload;
  ASSERT_TRUE(std::move(tx).send(std::move(payload)));
  FirstOf still_watching;  // keeps the channel itself alive
  still_watching.add(rx);
  { auto gone = std::move(rx); }
  // FirstOf still holds on to the channel's state here, so the value must have been released by
  // the receiver's destruction and not by that of the state.
  EXPECT_TRUE(watch.expired());
}

TEST(OneShot, OnReadyRunsOnceOnTheSendingThreadOrAtOnce) {
  {
    auto [tx, rx] = oneshot<int>();
    std::atomic<int> calls{0};
    std::thread::id ran_on;
    // The subscription is kept in a variable because dropping it unregisters the callback.
    auto sub = rx.on_ready([&] {
      ran_on = std::this_thread::get_id();
      ++calls;
    });
    std::thread::id sender_id;
    // The lambda is mutable because sending consumes the captured sender.
    std::thread sender([&, tx = std::move(tx)]() mutable {
      sender_id = std::this_thread::get_id();
      std::move(tx).send(1);
    });
    // ran_on and sender_id are plain variables written by the other thread; the join is what
    // allows them to be read here.
    sender.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ran_on, sender_id);
  }
  {
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(tx); }
    int calls = 0;
    auto sub = rx.on_ready([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "already closed: runs right away";
  }
  {
    auto [tx, rx] = oneshot<int>();
    int calls = 0;
    auto sub = rx.on_ready([&] { ++calls; });
    sub.reset();
    std::move(tx).send(1);
    EXPECT_EQ(calls, 0) << "a dropped subscription is not called";
  }
}

TEST(CancelToken, CopiesShareOneStateAndTheGCancellable) {
  CancelToken token;
  // The copy is cancelled while the callback and the GCancellable belong to the original, so both
  // must go through shared state. The second cancel must not call the callback again.
  CancelToken copy = token;
  int calls = 0;
  auto sub = token.on_cancel([&] { ++calls; });
  EXPECT_FALSE(g_cancellable_is_cancelled(token.gcancellable()));
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.cancelled());
  EXPECT_EQ(token.gcancellable(), copy.gcancellable());
  EXPECT_TRUE(g_cancellable_is_cancelled(token.gcancellable()));
  EXPECT_EQ(calls, 1);
  int late = 0;
  auto late_sub = token.on_cancel([&] { ++late; });
  EXPECT_EQ(late, 1) << "registered after the cancel: runs right away";
}

TEST(CancelToken, CancelsABlockingGioCall) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSocket) socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  ASSERT_NE(socket, nullptr) << error->message;
  g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system choose a free port, so parallel test runs do not collide.
  g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, 0);
  ASSERT_TRUE(g_socket_bind(socket, address, TRUE, &error)) << error->message;
  ASSERT_TRUE(g_socket_listen(socket, &error)) << error->message;

  CancelToken token;
  // The lambda holds its own copy of the token, which is enough since copies share their state.
  // Nobody connects to the socket, so the accept below would block for good without this cancel.
  Later cancel(50ms, [token]() mutable { token.cancel(); });
  g_autoptr(GSocket) accepted = g_socket_accept(socket, token.gcancellable(), &error);
  EXPECT_EQ(accepted, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) << error->message;
}

TEST(FirstOf, ReturnsTheSourceThatGotReady) {
  struct Case {
    const char* name;
    std::size_t want;
  };
  const Case cases[] = {{"int channel", 0}, {"string channel", 1}, {"cancel token", 2}, {"signal", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx_int, rx_int] = oneshot<int>();
    auto [tx_str, rx_str] = oneshot<std::string>();
    auto [tx_sig, rx_sig] = oneshot<Signal>();
    CancelToken cancel;
    FirstOf first;
    // add returns the position of the source, and wait answers with that same number, so the
    // table's `want` depends on this order.
    ASSERT_EQ(first.add(rx_int), 0u);
    ASSERT_EQ(first.add(rx_str), 1u);
    ASSERT_EQ(first.add(cancel), 2u);
    ASSERT_EQ(first.add(rx_sig), 3u);
    // Fired from another thread after the wait has started, so the wake-up is what is tested.
    Later fire(20ms, [&, want = c.want] {
      switch (want) {
        case 0: std::move(tx_int).send(1); break;
        case 1: std::move(tx_str).send("x"); break;
        case 2: cancel.cancel(); break;
        default: std::move(tx_sig).send({}); break;
      }
    });
    auto start = Clock::now();
    EXPECT_EQ(first.wait(5s), c.want);
    EXPECT_LT(since(start), 2s);
  }
}

TEST(FirstOf, PicksAtRandomAmongSeveralReady) {
  std::set<std::size_t> seen;
  // Three sources are ready in each trial. If the choice is even, the chance that one of them is
  // still unseen after 200 trials is about 3 * (2/3)^200, roughly 10^-35, and the loop normally
  // stops after a few trials.
  for (int trial = 0; trial < 200 && seen.size() < 3; ++trial) {
    auto [tx_a, rx_a] = oneshot<int>();
    auto [tx_b, rx_b] = oneshot<Signal>();
    CancelToken cancel;
    std::move(tx_a).send(1);
    { auto gone = std::move(tx_b); }  // closed counts as ready too
    cancel.cancel();
    FirstOf first;
    first.add(rx_a);
    first.add(rx_b);
    first.add(cancel);
    seen.insert(first.wait(0ms));
  }
  EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 2}));
}

TEST(FirstOf, TimesOutWhenNothingIsReady) {
  auto [tx, rx] = oneshot<int>();
  CancelToken cancel;
  FirstOf first;
  first.add(rx);
  first.add(cancel);
  auto start = Clock::now();
  EXPECT_EQ(first.wait(40ms), FirstOf::timed_out);
  EXPECT_GE(since(start), 40ms);
  // With no source at all the wait has to time out as well, not return an index.
  FirstOf empty;
  EXPECT_EQ(empty.wait(0ms), FirstOf::timed_out);
}

// The sign-in wait: credentials, a cancel one-shot, the task's own token, a deadline.
TEST(FirstOf, SignInWaitTellsEachEnding) {
  // The values match the order of the add calls below, as wait returns the position of the source.
  // Changing one means changing the other.
  enum Source : std::size_t { credentials, cancel_signal, task_token };
  struct Case {
    const char* name;
    std::function<void(OneShotSender<std::string>&, OneShotSender<Signal>&, CancelToken&)> act;
    std::size_t want;
    // What the credentials channel itself reports afterwards; timed_out means that it is still
    // open and empty.
    StrRx::Status want_credentials;
  };
  const Case cases[] = {
      {"credentials delivered", [](auto& creds, auto&, auto&) { std::move(creds).send("code"); }, credentials,
       StrRx::Status::value},
      {"credentials sender dropped", [](auto& creds, auto&, auto&) { auto gone = std::move(creds); },
       credentials, StrRx::Status::closed},
      {"cancel fired", [](auto&, auto& cancel, auto&) { std::move(cancel).send({}); }, cancel_signal,
       StrRx::Status::timed_out},
      {"cancel sender dropped", [](auto&, auto& cancel, auto&) { auto gone = std::move(cancel); },
       cancel_signal, StrRx::Status::timed_out},
      {"task aborted", [](auto&, auto&, auto& token) { token.cancel(); }, task_token,
       StrRx::Status::timed_out},
      {"nothing within the time", [](auto&, auto&, auto&) {}, FirstOf::timed_out, StrRx::Status::timed_out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [creds_tx, creds_rx] = oneshot<std::string>();
    auto [cancel_tx, cancel_rx] = oneshot<Signal>();
    CancelToken token;
    FirstOf first;
    first.add(creds_rx);
    first.add(cancel_rx);
    first.add(token);
    c.act(creds_tx, cancel_tx, token);
    EXPECT_EQ(first.wait(30ms), c.want);
    // FirstOf names the source but leaves the value in its receiver. The zero time-out asks for
    // the state without waiting.
    auto status = creds_rx.wait(0ms);
    EXPECT_EQ(status, c.want_credentials);
    if (status == StrRx::Status::value) {
      EXPECT_EQ(creds_rx.take(), "code");
    }
  }
}

TEST(FirstOf, MovedFromReceiverCountsAsClosed) {
  auto [tx, rx] = oneshot<int>();
  // The live channel moves to `moved`, whose sender still exists, so source 0 stays silent. Source
  // 1 is the empty shell, which must be ready at once; otherwise a wait on it would last its full
  // time.
  auto moved = std::move(rx);
  FirstOf first;
  first.add(moved);
  EXPECT_EQ(first.add(rx), 1u);
  EXPECT_EQ(first.wait(1s), 1u);
}

}  // namespace
}  // namespace vorpin
