/*
 * Checks the Runtime, which runs tasks on a worker pool and a blocking pool and passes callbacks
 * to a UI context. The fixture owns a private GMainContext and iterates it from the test's thread,
 * so that thread plays the UI thread and callbacks run just while a test pumps. Tasks get a
 * CancelToken, report back through one-shot channels or `post`, and are followed through their
 * TaskHandle. The later tests cover loops with their own context, a real loopback server, and
 * destruction of the Runtime while tasks and callbacks are still pending.
 */
#include "framework/runtime.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/first_of.h"
#include "framework/oneshot.h"

namespace vorpin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Status = OneShotReceiver<int>::Status;

// The cast cuts off fractions, so 29.9 ms reads as 29. A passed lower bound therefore means that
// the time really went by.
std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Polls pred from this thread; false at the time-out, which is generous: a sanitizer
// build on a busy machine starts its threads slowly.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 30s) {
  // Unlike pump_until this does not iterate the UI context, so it suits conditions set by worker
  // threads; one that needs a UI callback would just time out.
  auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A private UI context that the test itself drives, as the GTK loop would.
class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() : ui_(g_main_context_new()) {}
  ~RuntimeTest() override {
    // Destroyed by hand because members go after the destructor's body, and the Runtime would then
    // outlive the reference to its context.
    runtime_.reset();
    g_main_context_unref(ui_);
  }
  Runtime& rt() {
    // Made on first use, so a test can change options_ before it calls rt(). The check is not
    // guarded by a lock: the first call must come before other threads use rt().
    if (!runtime_) runtime_ = std::make_unique<Runtime>(ui_, options_);
    return *runtime_;
  }
  // Iterates the UI context until pred holds; false at the time-out.
  template <class Pred>
  bool pump_until(Pred pred, std::chrono::milliseconds timeout = 5s) {
    auto deadline = Clock::now() + timeout;
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      // The iteration does not block. The short sleep comes just when nothing was dispatched, so a
      // full queue is drained without pauses.
      if (!g_main_context_iteration(ui_, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void pump_for(std::chrono::milliseconds duration) {
    auto deadline = Clock::now() + duration;
    // The extra second lets the predicate end the loop and not the time-out.
    pump_until([&] { return Clock::now() >= deadline; }, duration + 1s);
  }

  GMainContext* ui_;
  RuntimeOptions options_;
  std::unique_ptr<Runtime> runtime_;
};

TEST_F(RuntimeTest, PostUiKeepsEachThreadsOrderAndRunsOnTheUiThread) {
  constexpr int kThreads = 8, kPosts = 300;
  std::map<int, std::vector<int>> seen;  // touched only on the UI thread
  std::atomic<int> off_ui{0};
  const auto ui_thread = std::this_thread::get_id();
  rt();  // made here, before the threads race to use it
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        rt().post_ui([&, t, i] {
          // The failure is counted here and checked at the end. The counter is atomic because, in
          // the case it looks for, it would be touched from a wrong thread.
          if (std::this_thread::get_id() != ui_thread || !rt().on_ui_thread()) ++off_ui;
          seen[t].push_back(i);
        });
      }
    });
  }
  // After the joins all 8 * 300 = 2400 callbacks are queued, and not one has run since nobody has
  // iterated the context yet.
  for (auto& p : posters) p.join();
  int total = 0;
  // The pumping and the callbacks share this thread, so reading `seen` between iterations needs no
  // lock.
  ASSERT_TRUE(pump_until([&] {
    total = 0;
    for (auto& [t, v] : seen) total += static_cast<int>(v.size());
    return total == kThreads * kPosts;
  }));
  EXPECT_EQ(off_ui, 0);
  for (auto& [t, v] : seen) {
    // Order is promised per thread; how the threads' callbacks mix is left open.
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(v[i], i) << "thread " << t;
  }
}

TEST_F(RuntimeTest, PostUiFromTheUiThreadQueuesBehindEarlierPosts) {
  std::vector<int> order;
  rt().post_ui([&] {
    order.push_back(1);
    // Posted while the first callback runs, when 2 is already in the queue. It must go behind 2
    // and not run on the spot, though this is the UI thread.
    rt().post_ui([&] { order.push_back(3); });
  });
  rt().post_ui([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty()) << "nothing runs until the UI context is iterated";
  ASSERT_TRUE(pump_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RuntimeTest, ThrowingUiCallbackIsLoggedAndTheRestRun) {
  bool after = false;
  ::testing::internal::CaptureStderr();
  rt().post_ui([] { throw std::runtime_error("ui boom"); });
  rt().post_ui([&] { after = true; });
  // The result is stored and not asserted, so the capture of standard error is ended on either
  // outcome.
  bool ran = pump_until([&] { return after; });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ran);
  EXPECT_NE(err.find("ui boom"), std::string::npos) << err;
}

TEST_F(RuntimeTest, PostUiAfterFiresInDelayOrderAndNotEarly) {
  struct Fired {
    std::chrono::milliseconds delay;
    std::chrono::milliseconds at;
  };
  std::vector<Fired> fired;
  // Out of order on purpose: firing in order of posting would give 200, 0, 100.
  const std::chrono::milliseconds delays[] = {200ms, 0ms, 100ms};
  // Creates the Runtime on this thread before the poster starts to use it.
  rt();
  auto start = Clock::now();
  // Posted from another thread while the UI polls: it must wake to learn of a nearer timer.
  std::thread poster([&] {
    // Gives the UI thread time to block in its poll, as a wake-up can be missed just while it
    // sleeps there.
    std::this_thread::sleep_for(20ms);
    for (auto delay : delays) {
      // The post happens at least 20 ms after `start`, so the recorded time is never less than the
      // true wait. The check against the delay below thus cannot fail by rounding of the start.
      rt().post_ui_after(delay, [&, delay] { fired.push_back({delay, since(start) - 20ms}); });
    }
  });
  // Blocking iterations: a missed wake-up shows as a timer late by the 1 s guard.
  g_autoptr(GSource) guard = g_timeout_source_new(1000);
  g_source_set_callback(
      guard, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(guard, ui_);
  while (fired.size() < 3 && since(start) < 5s) g_main_context_iteration(ui_, TRUE);
  // Our g_autoptr holds one reference and the context another; destroying the source takes it off
  // the context before the fixture lets that go.
  g_source_destroy(guard);
  poster.join();
  ASSERT_EQ(fired.size(), 3u);
  ASSERT_EQ(fired[0].delay, 0ms);
  EXPECT_LT(fired[0].at, 900ms);  // a missed wake-up waits for the 1 s guard
  ASSERT_EQ(fired[1].delay, 100ms);
  ASSERT_EQ(fired[2].delay, 200ms);
  for (const auto& f : fired) EXPECT_GE(f.at, f.delay);
  EXPECT_LT(fired[2].at, 2s);
}

TEST_F(RuntimeTest, TwoTasksThatWaitForEachOtherBothFinish) {
  // Two is the least that works: each task needs the other to run while it blocks.
  options_.max_workers = 2;
  auto [to_b, from_a] = oneshot<int>();
  auto [to_a, from_b] = oneshot<int>();
  std::atomic<int> got_a{0}, got_b{0};
  auto a = rt().spawn([&, tx = std::move(to_b), rx = std::move(from_b)](const CancelToken& t) mutable {
    std::move(tx).send(1);
    if (rx.wait(5s, &t) == Status::value) got_a = *rx.take();
  });
  auto b = rt().spawn([&, tx = std::move(to_a), rx = std::move(from_a)](const CancelToken& t) mutable {
    if (rx.wait(5s, &t) == Status::value) got_b = *rx.take();
    std::move(tx).send(2);
  });
  // Shorter than the 5 s of the waits inside, so tasks run one after the other would be noticed
  // here.
  EXPECT_TRUE(a.join_for(3s));
  EXPECT_TRUE(b.join_for(3s));
  EXPECT_EQ(got_a, 2);
  EXPECT_EQ(got_b, 1);
}

TEST_F(RuntimeTest, PoolsGrowForTasksThatAllBlockAtOnce) {
  constexpr int kTasks = 24;
  for (bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking pool" : "worker pool");
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < kTasks; ++i) {
      // Holds the lock, the condition and the counter by reference, so the tasks must be over
      // before the loop's round ends.
      auto body = [&](const CancelToken&) {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        // Everyone waits for everyone: only ends if all run at the same time.
        cv.wait_for(lock, 5s, [&] { return arrived == kTasks; });
      };
      tasks.push_back(blocking ? rt().spawn_blocking(body) : rt().spawn(body));
    }
    // The limit is longer than the 5 s each task waits, so even a pool that is too small lets the
    // first tasks finish in time.
    for (auto& t : tasks) ASSERT_TRUE(t.join_for(8s));
    EXPECT_EQ(arrived, kTasks);
    EXPECT_GE(blocking ? rt().blocking_threads() : rt().worker_threads(), static_cast<std::size_t>(kTasks));
  }
}

TEST_F(RuntimeTest, CapQueuesWorkUntilAThreadFreesUp) {
  options_.max_workers = 2;
  auto [open_tx, open_rx] = oneshot<Signal>();
  // Three tasks wait on the same receiver, so it is shared. None of them takes the value, which
  // leaves it in place for the task that comes last.
  auto gate = std::make_shared<OneShotReceiver<Signal>>(std::move(open_rx));
  std::atomic<int> started{0};
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(rt().spawn([&, gate](const CancelToken& t) {
      ++started;
      gate->wait(5s, &t);
    }));
  }
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  // Time for a third task to start wrongly; the count right after reaching 2 would prove little.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, 2) << "the third task must wait for a free thread";
  EXPECT_EQ(rt().worker_threads(), 2u);
  // Lets the two running tasks end. The third then gets a thread, finds the gate already open and
  // returns at once.
  std::move(open_tx).send({});
  for (auto& t : tasks) EXPECT_TRUE(t.join_for(3s));
  EXPECT_EQ(started, 3);
}

TEST_F(RuntimeTest, IdleThreadsExit) {
  // Short, so that the test sees the threads leave without a long wait.
  options_.idle_exit = 50ms;
  auto [open_tx, open_rx] = oneshot<Signal>();
  auto gate = std::make_shared<OneShotReceiver<Signal>>(std::move(open_rx));
  std::atomic<int> started{0};
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.push_back(rt().spawn([&, gate](const CancelToken& t) {
      ++started;
      gate->wait(5s, &t);
    }));
  }
  ASSERT_TRUE(eventually([&] { return started == 4; }));
  // Reliable here because the four tasks are still held at the gate and no thread is idle.
  EXPECT_EQ(rt().worker_threads(), 4u);
  std::move(open_tx).send({});
  for (auto& t : tasks) ASSERT_TRUE(t.join_for(2s));
  EXPECT_TRUE(eventually([&] { return rt().worker_threads() == 0; }));
  // And the pool starts threads again afterwards.
  std::atomic<bool> ran{false};
  EXPECT_TRUE(rt().spawn([&](const CancelToken&) { ran = true; }).join_for(2s));
  EXPECT_TRUE(ran);
}

TEST_F(RuntimeTest, ThrowingTaskIsLoggedAndEnds) {
  ::testing::internal::CaptureStderr();
  // Released slowly, so a task reported ended before its captures are gone shows.
  struct SlowRelease {
    std::atomic<bool>* released;
    // The pause widens the gap between the end of the body and the release of the captures. A task
    // reported as ended too early would leave `released` false.
    ~SlowRelease() {
      std::this_thread::sleep_for(50ms);
      *released = true;
    }
  };
  std::atomic<bool> released{false};
  auto bad = rt().spawn([held = std::make_unique<SlowRelease>(&released)](const CancelToken&) {
    throw std::runtime_error("task boom");
  });
  // An int is not a std::exception and has no text, so it takes the other path, the one that logs
  // an unknown exception.
  auto odd = rt().spawn_blocking([](const CancelToken&) { throw 42; });
  bool ended = bad.join_for(3s) && odd.join_for(3s);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(released) << "captures are released by the time the task reports its end";
  EXPECT_NE(err.find("task boom"), std::string::npos) << err;
  EXPECT_NE(err.find("unknown exception"), std::string::npos) << err;
  std::atomic<bool> ran{false};
  // The pool must still work after a task has thrown.
  EXPECT_TRUE(rt().spawn([&](const CancelToken&) { ran = true; }).join_for(3s));
  EXPECT_TRUE(ran);
}

// Each way a task can block, ended by abort() after join_for gave up.
TEST_F(RuntimeTest, AbortEndsATaskBlockedInAnyWait) {
  struct Case {
    const char* name;
    bool blocking_pool;
    // Gets the task's token and blocks until that is cancelled.
    std::function<bool(const CancelToken&)> block;  // true when it saw the cancel
  };
  // The sender has to stay alive in this scope: dropping it would close the channel and end the
  // waits as closed, not cancelled.
  auto [keep_tx, keep_rx] = oneshot<int>();  // never sent while the cases run
  const Case cases[] = {
      {"sleep_for", false, [](const CancelToken& t) { return !Runtime::sleep_for(forever, t); }},
      {"one-shot wait", false,
       [&](const CancelToken& t) { return keep_rx.wait(forever, &t) == Status::cancelled; }},
      {"first-of wait", true,
       [&](const CancelToken& t) {
         FirstOf first;
         first.add(keep_rx);
         // The position of the token, here 1, is what wait must return; 0 would mean that the
         // channel got ready.
         auto cancel = first.add(t);
         return first.wait(forever) == cancel;
       }},
      {"GIO call with the token's GCancellable", true,
       [](const CancelToken& t) {
         g_autoptr(GError) error = nullptr;
         g_autoptr(GSocket) s =
             g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
         g_autoptr(GInetAddress) lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
         g_autoptr(GSocketAddress) addr = g_inet_socket_address_new(lo, 0);
         if (!s || !g_socket_bind(s, addr, TRUE, &error) || !g_socket_listen(s, &error)) return false;
         // Nobody connects, so just the cancel can end this call. Checking the error code tells it
         // from an ordinary socket failure.
         g_autoptr(GSocket) peer = g_socket_accept(s, t.gcancellable(), &error);
         return peer == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 means that the body did not finish, 0 that it ended for another reason and 1 that it saw
    // the cancel.
    std::atomic<int> saw_cancel{-1};
    auto body = [&](const CancelToken& t) { saw_cancel = c.block(t) ? 1 : 0; };
    auto task = c.blocking_pool ? rt().spawn_blocking(body) : rt().spawn(body);
    // A join that runs out of time must leave the task running; the abort below is what ends it.
    EXPECT_FALSE(task.join_for(50ms));
    EXPECT_FALSE(task.finished());
    task.abort();
    EXPECT_TRUE(task.join_for(3s));
    EXPECT_TRUE(task.finished());
    EXPECT_EQ(saw_cancel, 1);
  }
}

TEST_F(RuntimeTest, SleepForRunsItsTimeUnlessCancelled) {
  CancelToken token;
  auto start = Clock::now();
  EXPECT_TRUE(Runtime::sleep_for(30ms, token));
  EXPECT_GE(since(start), 30ms);
  token.cancel();
  start = Clock::now();
  // The token was cancelled before the call, so this must return at once and not start the 10 s.
  EXPECT_FALSE(Runtime::sleep_for(10s, token));
  EXPECT_LT(since(start), 1s);
}

TEST_F(RuntimeTest, AsyncAnswerComesBackOnTheUiThread) {
  std::thread::id worker, answered_on;
  int answer = 0;
  // The task takes its own handle for posting and so does not need the fixture's Runtime to reach
  // the UI.
  rt().spawn([&, ui = rt().ui()](const CancelToken&) {
    worker = std::this_thread::get_id();
    int result = 6 * 7;
    // `result` is copied because the task's local may be gone when the callback runs.
    ui.post([&, result] {
      answered_on = std::this_thread::get_id();
      answer = result;
    });
  });
  // `answer` is a plain int: the callback writes it on this same thread while pumping.
  ASSERT_TRUE(pump_until([&] { return answer != 0; }));
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_NE(worker, answered_on);
}

// A GSource ticking on the task's own context, on the task's thread, until abort.
TEST_F(RuntimeTest, SpawnLoopIteratesItsOwnContextUntilCancelled) {
  struct Probe {
    std::atomic<int> ticks{0};
    std::atomic<bool> wrong_context{false};
    std::atomic<bool> released_on_loop{false};
    // Written by the setup before it signals ready and read afterwards, so these two fields need
    // no atomics.
    GMainContext* context = nullptr;
    std::thread::id loop_thread;
  };
  auto probe = std::make_shared<Probe>();
  // Records where what setup captured is released.
  struct Guard {
    std::shared_ptr<Probe> probe;
    ~Guard() {
      // The context is the thread's default just while the loop's thread is set up for it, so this
      // shows that the captures go there and then. The null check covers a Guard that has not been
      // given its probe.
      if (probe) probe->released_on_loop = g_main_context_get_thread_default() == probe->context;
    }
  };
  auto guard = std::make_unique<Guard>();
  guard->probe = probe;
  auto [ready_tx, ready_rx] = oneshot<Signal>();
  // The setup's captures, the guard among them, must last as long as the loop and not merely as
  // long as the setup call.
  auto task = rt().spawn_loop([probe, guard = std::move(guard), tx = std::move(ready_tx)](
                                  GMainContext* context, const CancelToken&) mutable {
    probe->context = context;
    probe->loop_thread = std::this_thread::get_id();
    g_autoptr(GSource) tick = g_timeout_source_new(5);
    g_source_set_callback(
        tick,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Probe*>(data);
          if (g_main_context_get_thread_default() != p->context ||
              std::this_thread::get_id() != p->loop_thread)
            p->wrong_context = true;
          ++p->ticks;
          return G_SOURCE_CONTINUE;
        },
        probe.get(), nullptr);
    // The context takes its own reference, so the source keeps ticking after the g_autoptr lets go
    // at the end of the setup.
    g_source_attach(tick, context);
    // Sent last, so the test finds the context and the thread id filled in.
    std::move(tx).send({});
    return true;
  });
  ASSERT_EQ(ready_rx.wait(3s), OneShotReceiver<Signal>::Status::value);
  auto deadline = Clock::now() + 3s;
  while (probe->ticks < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_GE(probe->ticks, 3);
  EXPECT_FALSE(task.finished());
  task.abort();
  ASSERT_TRUE(task.join_for(2s));
  int after_stop = probe->ticks;
  // At one tick in 5 ms, a loop that was still running would add about six.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(probe->ticks, after_stop);
  EXPECT_FALSE(probe->wrong_context);
  EXPECT_TRUE(probe->released_on_loop);
  EXPECT_NE(probe->loop_thread, std::this_thread::get_id());

  // With nothing attached the loop sleeps in poll; the abort has to wake it.
  auto idle = rt().spawn_loop([](GMainContext*, const CancelToken&) { return true; });
  // Gives the loop time to reach its poll, so that the abort meets it asleep.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(idle.finished());
  idle.abort();
  EXPECT_TRUE(idle.join_for(1s));
}

TEST_F(RuntimeTest, SpawnLoopEndsAtOnceWhenSetupFails) {
  struct Case {
    const char* name;
    LoopSetup setup;
  };
  Case cases[] = {
      {"setup returns false", [](GMainContext*, const CancelToken&) { return false; }},
      {"setup throws",
       [](GMainContext*, const CancelToken&) -> bool { throw std::runtime_error("no port"); }},
  };
  ::testing::internal::CaptureStderr();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = rt().spawn_loop(std::move(c.setup));
    EXPECT_TRUE(task.join_for(2s));
    // The task ended by itself. A failed setup must not look like an abort to whoever holds the
    // handle.
    EXPECT_FALSE(task.token().cancelled());
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no port"), std::string::npos);
}

// The sign-in server: a SoupServer on its own context, a blocking client, and a
// stop signal that the server task turns into the end of its loop.
TEST_F(RuntimeTest, LoopbackServerTaskAnswersAndStopsOnSignal) {
  // unique_ptr needs a deleter type here because GObjects are released by reference count and not
  // by delete.
  struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
  };
  auto [port_tx, port_rx] = oneshot<guint>();
  auto [stop_tx, stop_rx] = oneshot<Signal>();
  // The server and the stop subscription start empty in the captures and are filled by the setup.
  // As the captures live until the loop ends, so do they; as locals they would be gone when the
  // setup returns.
  auto task = rt().spawn_loop([port_tx = std::move(port_tx), stop_rx = std::move(stop_rx),
                               server = std::unique_ptr<SoupServer, Unref>(),
                               stop_sub = Subscription{}](GMainContext*, const CancelToken& token) mutable {
    server.reset(soup_server_new(nullptr, nullptr));
    soup_server_add_handler(
        server.get(), "/callback",
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer) {
          // libsoup passes a null table when the request has no query.
          const char* code = query ? static_cast<const char*>(g_hash_table_lookup(query, "code")) : nullptr;
          std::string body = std::string("got ") + (code ? code : "nothing");
          soup_server_message_set_status(msg, 200, nullptr);
          // Copied because `body` ends with the handler while the response is sent later.
          soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
        },
        nullptr, nullptr);
    g_autoptr(GError) error = nullptr;
    // Port 0 asks for a free port, whose number is then read from the server's URI. Returning
    // false on failure ends the task and drops port_tx, so the test sees a closed channel and need
    // not wait for the time-out.
    if (!soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) return false;
    GSList* uris = soup_server_get_uris(server.get());
    guint port = uris ? static_cast<guint>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // The token comes as const, and a copy shares its state, so cancelling the copy ends this very
    // loop.
    CancelToken self = token;
    stop_sub = stop_rx.on_ready([self]() mutable { self.cancel(); });
    // Sent when the server already listens, so the client cannot come too early.
    std::move(port_tx).send(port);
    return true;
  });
  ASSERT_EQ(port_rx.wait(3s), OneShotReceiver<guint>::Status::value);
  guint port = *port_rx.take();
  ASSERT_NE(port, 0u);

  auto [body_tx, body_rx] = oneshot<std::string>();
  auto client = rt().spawn_blocking([port, tx = std::move(body_tx)](const CancelToken& t) mutable {
    // The session gets a context of its own, as this thread must not depend on the default one
    // that others may iterate.
    g_autoptr(GMainContext) context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
      // No proxy: loopback traffic stays on this machine whatever the environment says.
      g_autoptr(SoupSession) session = soup_session_new_with_options("proxy-resolver", nullptr, nullptr);
      std::string url = "http://127.0.0.1:" + std::to_string(port) + "/callback?code=abc";
      g_autoptr(SoupMessage) msg = soup_message_new("GET", url.c_str());
      g_autoptr(GError) error = nullptr;
      g_autoptr(GBytes) bytes = soup_session_send_and_read(session, msg, t.gcancellable(), &error);
      // On failure nothing is sent. The sender then goes with the task's captures and the test
      // sees closed and not value.
      if (bytes) {
        gsize size = 0;
        auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::move(tx).send(std::string(data, size));
      }
    }
    // The inner block has released the session and message by now, so nothing made under this
    // context is left when it is popped.
    g_main_context_pop_thread_default(context);
  });
  EXPECT_EQ(body_rx.wait(5s), OneShotReceiver<std::string>::Status::value);
  EXPECT_EQ(body_rx.take(), "got abc");
  EXPECT_TRUE(client.join_for(3s));

  // The handle is not aborted: the signal runs the on_ready callback, which cancels the task's
  // token and wakes the loop.
  std::move(stop_tx).send({});
  EXPECT_TRUE(task.join_for(2s)) << "the stop signal alone ends the server task";
}

// start_capture: a plain capture thread hands its start result through a one-slot
// channel; the command waits on the blocking pool up to its limit and answers on
// the UI. A send after the waiter gave up neither blocks nor is delivered.
TEST_F(RuntimeTest, CaptureStartHandOff) {
  struct Case {
    const char* name;
    std::chrono::milliseconds capture_takes;
    Status want;
    bool send_delivered;
  };
  // Lies between the two capture times of 10 ms and 400 ms with room on both sides, so a slow
  // machine rarely changes the outcome.
  constexpr auto kLimit = 150ms;  // stands for the 15 s of the product
  const Case cases[] = {
      {"capture starts in time", 10ms, Status::value, true},
      {"capture starts too late", 400ms, Status::timed_out, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [start_tx, start_rx] = oneshot<int>();
    std::atomic<int> send_result{-1};
    std::atomic<long> send_took_ms{-1};
    std::thread capture([&, tx = std::move(start_tx)]() mutable {
      std::this_thread::sleep_for(c.capture_takes);
      // Measured after the sleep, so that the time covers the send alone.
      auto start = Clock::now();
      send_result = std::move(tx).send(0) ? 1 : 0;
      send_took_ms = since(start).count();
    });
    std::optional<Status> answer;
    rt().spawn_blocking([&, rx = std::move(start_rx), ui = rt().ui()](const CancelToken& t) mutable {
      auto status = rx.wait(kLimit, &t);
      rx.close();  // gives up for good: a late result is dropped at once
      // The status is copied into the callback, while `answer` is written on the thread that pumps
      // and reads it.
      ui.post([&answer, status] { answer = status; });
    });
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    // Needed in the late case: the answer is there after 150 ms but the send comes at 400 ms, and
    // its result is checked next.
    capture.join();
    EXPECT_EQ(*answer, c.want);
    EXPECT_EQ(send_result, c.send_delivered ? 1 : 0);
    // A blocked send would last until the waiter's limit (kLimit), which is longer.
    EXPECT_LT(send_took_ms, 100);
  }
}

TEST_F(RuntimeTest, DestroyingTheRuntimeCancelsRunsAndDropsItsWork) {
  // The three waiting tasks and the loop task take up these four workers, so the next spawn has to
  // stay in the queue. The blocking task runs in the other pool.
  options_.max_workers = 4;
  auto [never_tx, never_rx] = oneshot<int>();
  auto shared_rx = std::make_shared<OneShotReceiver<int>>(std::move(never_rx));
  std::atomic<int> started{0}, cancelled_seen{0};
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(rt().spawn([&, shared_rx](const CancelToken& t) {
      ++started;
      if (shared_rx->wait(forever, &t) == Status::cancelled) ++cancelled_seen;
    }));
  }
  tasks.push_back(rt().spawn_blocking([&](const CancelToken& t) {
    ++started;
    if (!Runtime::sleep_for(forever, t)) ++cancelled_seen;
  }));
  tasks.push_back(rt().spawn_loop([&](GMainContext*, const CancelToken&) {
    ++started;
    return true;
  }));
  // Queued behind the four busy workers: must never run, its captures must go.
  auto [queued_tx, queued_rx] = oneshot<int>();
  std::atomic<bool> queued_ran{false};
  tasks.push_back(rt().spawn([&, tx = std::move(queued_tx)](const CancelToken&) mutable {
    queued_ran = true;
    std::move(tx).send(1);
  }));
  bool ui_ran = false;
  rt().post_ui([&] { ui_ran = true; });
  rt().post_ui_after(10ms, [&] { ui_ran = true; });
  // Kept beyond the Runtime's life to show that a later post is refused.
  UiPoster poster = rt().ui();
  // Three waiters, one blocking task and one loop make five; the queued task is not among them.
  ASSERT_TRUE(eventually([&] { return started == 5; }));
  std::this_thread::sleep_for(20ms);  // the UI timer is due but never dispatched

  auto start = Clock::now();
  runtime_.reset();
  EXPECT_LT(since(start), 2s);
  for (auto& t : tasks) EXPECT_TRUE(t.finished());
  // The three waiters and the sleeper count themselves; the loop task ends by the cancel too but
  // does not record it.
  EXPECT_EQ(cancelled_seen, 4);
  EXPECT_FALSE(queued_ran);
  // Closed means that the sender in the captures was destroyed unused, so the queued task was
  // dropped and not merely left behind.
  EXPECT_EQ(queued_rx.wait(0ms), Status::closed);
  // Iterates the context long enough for the 10 ms timer, so a callback left on it would run now.
  pump_for(30ms);
  EXPECT_FALSE(ui_ran) << "UI work still queued at destruction is dropped";
  EXPECT_FALSE(poster.post([] {}));
}

// A task that ignores its token outlives the Runtime; it must keep working on
// its own state and find the UI gone rather than freed.
TEST_F(RuntimeTest, TaskOutlivingTheRuntimeTouchesNothingFreed) {
  // The task below ignores the cancel for much longer than this, so the destructor has to give up
  // on it.
  options_.shutdown_grace = 30ms;
  auto [done_tx, done_rx] = oneshot<bool>();
  auto [started_tx, started_rx] = oneshot<Signal>();
  ::testing::internal::CaptureStderr();
  rt().spawn(
      [tx = std::move(done_tx), up = std::move(started_tx), ui = rt().ui()](const CancelToken& t) mutable {
        std::move(up).send({});
        std::this_thread::sleep_for(2500ms);  // deaf to the cancel on purpose
        // Sends true if the token shows the cancel and the post is refused. The captures are the
        // task's own, so none of this touches the test's locals or the Runtime.
        std::move(tx).send(t.cancelled() && !ui.post([] {}));
      });
  // Makes sure that the task runs before the Runtime goes; one still queued would be dropped
  // without running.
  ASSERT_EQ(started_rx.wait(3s), OneShotReceiver<Signal>::Status::value);
  auto start = Clock::now();
  runtime_.reset();
  // Far below the task's own 2.5 s: destruction waited its grace, not the task.
  EXPECT_LT(since(start), 1500ms) << "destruction waits only its grace";
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ignored cancellation"), std::string::npos) << err;
  // Longer than the 2.5 s sleep, as the task goes on after the Runtime is gone.
  ASSERT_EQ(done_rx.wait(10s), OneShotReceiver<bool>::Status::value);
  EXPECT_EQ(done_rx.take(), true);
  std::this_thread::sleep_for(20ms);  // let the left thread finish leaving
}

TEST_F(RuntimeTest, SpawnAfterShutdownStartedFinishesAtOnce) {
  // A task that spawns while the Runtime goes down gets a cancelled, finished handle.
  auto [handle_tx, handle_rx] = oneshot<TaskHandle>();
  auto [started_tx, started_rx] = oneshot<Signal>();
  // The raw pointer holds as long as the destructor waits for the task, which uses it during the
  // shutdown.
  Runtime* runtime = &rt();
  rt().spawn_blocking(
      [runtime, tx = std::move(handle_tx), up = std::move(started_tx)](const CancelToken& t) mutable {
        std::move(up).send({});
        Runtime::sleep_for(3s, t);  // ended by the shutdown's cancel
        std::move(tx).send(runtime->spawn([](const CancelToken&) {}));
      });
  ASSERT_EQ(started_rx.wait(3s), OneShotReceiver<Signal>::Status::value);
  runtime_.reset();
  // No waiting is needed: the destructor returned after the task had ended, so the handle is
  // already in the channel.
  ASSERT_EQ(handle_rx.wait(0ms), OneShotReceiver<TaskHandle>::Status::value);
  auto late = *handle_rx.take();
  EXPECT_TRUE(late.finished());
  EXPECT_TRUE(late.token().cancelled());
}

TEST_F(RuntimeTest, OnUiThreadIsFalseOnWorkers) {
  EXPECT_TRUE(rt().on_ui_thread());
  std::atomic<int> on_worker{-1};
  // The join comes before the captured locals go out of scope and makes the result readable below.
  ASSERT_TRUE(rt().spawn([&](const CancelToken&) { on_worker = rt().on_ui_thread() ? 1 : 0; }).join_for(3s));
  EXPECT_EQ(on_worker, 0);
}

TEST(RuntimeDefaultContext, PostsToTheDefaultMainContext) {
  // Built without a context, so its callbacks go to GLib's default one, which a null argument to
  // the iteration below stands for.
  Runtime rt;
  bool ran = false;
  rt.post_ui([&] { ran = true; });
  auto deadline = Clock::now() + 3s;
  while (!ran && Clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vorpin
