/*
 * Runs tasks on two thread pools and carries callbacks back to a GLib main context. Each spawned
 * callable becomes a Job with a shared TaskState; a pool thread runs it, marks the state done and
 * wakes whoever waits through a TaskHandle. Callbacks for the UI go into a mutex-guarded queue
 * that wakes the context, whose source then runs them in bounded batches. Cancellation only sets a
 * token, so a running task ends early only by watching it. Shutdown stops both pools, joins them
 * against one deadline and closes the UI queue last.
 */
#include "framework/runtime.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "framework/glib_ptr.h"

namespace vorpin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A failing task or UI callback must not take the process down with it.
template <class Fn>
void run_guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorpin: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "vorpin: %s failed with an unknown exception\n", what);
  }
}

}  // namespace

namespace runtime_detail {

// Shared by the pool and the handles of one task, so either side may go first.
class TaskState final : public async_detail::Waitable {
 public:
  bool ready() const override { return done_.load(std::memory_order_acquire); }
  void finish() {
    // The flag is set before the wake, since a woken waiter tests ready() again and would go back
    // to sleep on a stale value. Release pairs with the acquire in ready(), so the task's writes
    // are visible to whoever sees it done.
    done_.store(true, std::memory_order_release);
    wake();
  }
  CancelToken token;

 private:
  std::atomic<bool> done_{false};
};

struct Job {
  std::shared_ptr<TaskState> task;
  Task fn;
};

// Grows a thread for each job that finds no idle thread, up to a cap, so a task
// that waits minutes never holds up the others; idle threads exit after a while.
// Threads keep the pool alive, so one left running past shutdown stays safe.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::string name, std::size_t max_threads, milliseconds idle_exit)
      : name_(std::move(name)), max_threads_(std::max<std::size_t>(max_threads, 1)), idle_exit_(idle_exit) {}
  ~Pool() {
    // The last reference may be dropped by a pool thread whose own handle is in this list. It
    // cannot join itself, and destroying a joinable std::thread would terminate the process, so
    // the handles are detached.
    for (auto& t : exited_) t.detach();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  bool submit(Job job) {
    std::vector<std::thread> exited;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      queue_.push_back(std::move(job));
      exited.swap(exited_);
      // The queue length is compared with idle_ because a notified thread still counts as idle
      // until it gets the mutex back. With one idle thread, a first job makes 1 > 1 false and
      // notifies it; a second job arriving before it wakes makes 2 > 1 true and starts another
      // thread.
      if (queue_.size() > idle_ && live_ < max_threads_) {
        start_thread_locked();
      } else {
        work_cv_.notify_one();
      }
    }
    // Joined outside the mutex, so other submitters and the workers are not held up while a
    // finished thread winds down.
    for (auto& t : exited) t.join();
    return true;
  }

  // No new work; queued jobs are dropped and running ones cancelled.
  void stop() {
    std::deque<Job> dropped;
    std::vector<std::shared_ptr<TaskState>> running;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      // Jobs are moved out under the lock but destroyed after it, because releasing what they
      // captured runs foreign code that may call back into this pool.
      dropped.swap(queue_);
      running = running_;
    }
    work_cv_.notify_all();
    for (auto& task : running) task->token.cancel();
    for (auto& job : dropped) {
      // Waiters on a dropped job are released too: its token is cancelled and its captures are
      // freed before finish(), so they see a cancelled task that is over.
      job.task->token.cancel();
      job.fn.reset();
      job.task->finish();
    }
  }

  // Joins the threads that end by the deadline and leaves the rest to end alone.
  void join(Clock::time_point deadline) {
    const auto self = std::this_thread::get_id();
    std::unordered_map<std::thread::id, std::thread> busy;
    std::vector<std::thread> exited;
    {
      std::unique_lock lock(mutex_);
      // A task may itself be the one destroying the Runtime. Its thread cannot end while it waits
      // here, so one live thread is then the target instead of zero.
      exit_cv_.wait_until(lock, deadline, [&] { return live_ == (threads_.contains(self) ? 1u : 0u); });
      // Taking the handles away tells late threads that nobody will join them: thread_main no
      // longer finds its own entry and skips exited_.
      busy.swap(threads_);
      exited.swap(exited_);
    }
    for (auto& t : exited) t.join();
    for (auto& [id, t] : busy) {
      if (id != self)
        std::fprintf(stderr, "vorpin: a %s task ignored cancellation; leaving it\n", name_.c_str());
      t.detach();
    }
  }

  std::size_t threads() const {
    std::lock_guard lock(mutex_);
    return live_;
  }

 private:
  void start_thread_locked() {
    try {
      std::thread t([self = shared_from_this()] { self->thread_main(); });
      auto id = t.get_id();
      // The caller holds the mutex, and thread_main begins by taking it, so the new thread cannot
      // look for its handle before it is stored here.
      threads_.emplace(id, std::move(t));
      ++live_;
    } catch (const std::system_error& e) {
      // The job stays queued for a thread that frees up.
      std::fprintf(stderr, "vorpin: cannot start a %s thread: %s\n", name_.c_str(), e.what());
      work_cv_.notify_one();
    }
  }

  void thread_main() {
    // Linux limits a thread name to 15 characters plus the terminator and rejects longer ones;
    // "vorpin-blocking" is exactly 15.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (queue_.empty()) {
        ++idle_;
        // The predicate is tested once more at the timeout, so a job that arrives at that moment
        // is still taken rather than left behind by an exiting thread.
        bool woke = work_cv_.wait_for(lock, idle_exit_, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (!woke) break;
        continue;
      }
      Job job = std::move(queue_.front());
      queue_.pop_front();
      // The job leaves queue_ and enters running_ under the same lock, so stop() finds it in one
      // or the other and can cancel it.
      running_.push_back(job.task);
      lock.unlock();
      run_guarded("task", [&] { job.fn(job.task->token); });
      // What the task captured is released before anyone is told it ended.
      job.fn.reset();
      job.task->finish();
      lock.lock();
      std::erase(running_, job.task);
    }
    // The handle is missing when join() has already taken it in order to detach this thread.
    if (auto it = threads_.find(std::this_thread::get_id()); it != threads_.end()) {
      exited_.push_back(std::move(it->second));
      threads_.erase(it);
    }
    --live_;
    exit_cv_.notify_all();
  }

  const std::string name_;
  const std::size_t max_threads_;
  const milliseconds idle_exit_;
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable exit_cv_;
  std::deque<Job> queue_;
  std::vector<std::shared_ptr<TaskState>> running_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> exited_;  // ended, waiting to be joined
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Callbacks and timers for the UI context, behind one GSource that the UI context
// created and dispatches: posting threads touch only this queue under its mutex.
class UiQueue : public std::enable_shared_from_this<UiQueue> {
 public:
  explicit UiQueue(GMainContext* context) : context_(g_main_context_ref(context)) {}
  ~UiQueue() { close(); }

  // Separate from the constructor because weak_from_this() yields an empty pointer until a
  // shared_ptr owns the object.
  void start() {
    GSource* raw = g_source_new(const_cast<GSourceFuncs*>(&kFuncs), sizeof(QueueSource));
    // g_source_new returns zeroed raw memory, so the weak_ptr is constructed in place. Being weak,
    // it lets the queue die while the context still holds the source.
    new (&reinterpret_cast<QueueSource*>(raw)->queue) std::weak_ptr<UiQueue>(weak_from_this());
    g_source_set_priority(raw, G_PRIORITY_DEFAULT);
    g_source_set_name(raw, "vorpin ui queue");
    g_source_attach(raw, context_.get());
    source_.reset(raw);
  }

  GMainContext* context() const { return context_.get(); }

  bool post(UiTask fn) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || !fn) return false;
      items_.push_back(std::move(fn));
    }
    // The context may be asleep in its poll with no timeout; waking it makes prepare run again and
    // notice the new item.
    g_main_context_wakeup(context_.get());
    return true;
  }

  bool post_after(milliseconds delay, UiTask fn) {
    // A delay with no representable deadline becomes the latest time point, so such a timer stays
    // queued until close().
    auto due = async_detail::deadline_after(delay).value_or(Clock::time_point::max());
    {
      std::lock_guard lock(mutex_);
      if (closed_ || !fn) return false;
      timers_.emplace(due, std::move(fn));
    }
    g_main_context_wakeup(context_.get());  // the poll may be sleeping past `due`
    return true;
  }

  // Drops whatever has not run yet.
  void close() {
    // These locals outlive the lock, so captured objects are destroyed with the mutex free. A
    // destructor that posts again would otherwise deadlock; now it just gets false.
    std::deque<UiTask> items;
    std::multimap<Clock::time_point, UiTask> timers;
    SourcePtr source;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      items.swap(items_);
      timers.swap(timers_);
      source = std::move(source_);
    }
  }

 private:
  struct QueueSource {
    GSource base;
    std::weak_ptr<UiQueue> queue;
  };

  static std::shared_ptr<UiQueue> of(GSource* source) {
    return reinterpret_cast<QueueSource*>(source)->queue.lock();
  }

  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    // Once the queue is gone the lock yields null and the source reports that it is not ready.
    auto self = of(source);
    return self && self->due(timeout);
  }
  static gboolean check(GSource* source) {
    gint timeout = -1;
    auto self = of(source);
    return self && self->due(&timeout);
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    if (auto self = of(source)) self->run_some();
    return G_SOURCE_CONTINUE;
  }
  static void finalize(GSource* source) {
    using Weak = std::weak_ptr<UiQueue>;
    // GLib frees the block without running C++ destructors, so the weak_ptr is destroyed by hand
    // to match the placement new in start().
    reinterpret_cast<QueueSource*>(source)->queue.~Weak();
  }
  static constexpr GSourceFuncs kFuncs{prepare, check, dispatch, finalize, nullptr, nullptr};

  bool due(gint* timeout) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (!items_.empty()) {
      *timeout = 0;
      return true;
    }
    if (timers_.empty()) return false;
    // Rounding up matters: with 0.4 ms left, truncation would give 0 and report the source ready
    // while next() finds nothing due, spinning the loop. Rounded to 1 ms, the poll sleeps past the
    // due time.
    auto left = std::chrono::ceil<milliseconds>(timers_.begin()->first - Clock::now());
    if (left <= milliseconds::zero()) {
      *timeout = 0;
      return true;
    }
    *timeout = static_cast<gint>(std::min<milliseconds::rep>(left.count(), INT_MAX));
    return false;
  }

  UiTask next() {
    std::lock_guard lock(mutex_);
    if (closed_) return {};
    UiTask fn;
    // Posted items go before timers, even timers already due. Timers with the same due time run in
    // the order they were added, which multimap keeps.
    if (!items_.empty()) {
      fn = std::move(items_.front());
      items_.pop_front();
    } else if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
      fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    return fn;
  }

  // One at a time, so a callback that runs a nested loop cannot reorder the rest;
  // a bounded batch keeps input and drawing responsive under a flood of posts.
  void run_some() {
    // Anything left after 64 callbacks keeps due() true, so the context dispatches this source
    // again on a later iteration.
    for (int i = 0; i < 64; ++i) {
      auto fn = next();
      if (!fn) return;
      run_guarded("UI callback", fn);
    }
  }

  ContextPtr context_;
  std::mutex mutex_;
  std::deque<UiTask> items_;
  std::multimap<Clock::time_point, UiTask> timers_;
  SourcePtr source_;
  bool closed_ = false;
};

}  // namespace runtime_detail

using runtime_detail::Job;
using runtime_detail::Pool;
using runtime_detail::TaskState;
using runtime_detail::UiQueue;

TaskHandle::TaskHandle(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}

bool TaskHandle::join_for(milliseconds timeout) const {
  if (!state_ || state_->ready()) return true;
  auto waiter = std::make_shared<async_detail::BlockingWaiter>();
  // Subscribing comes before park tests the state, so a task that ends in between still wakes the
  // waiter.
  Subscription sub(state_, waiter);
  auto done =
      async_detail::park(*waiter, async_detail::deadline_after(timeout), [&]() -> std::optional<bool> {
        if (state_->ready()) return true;
        return std::nullopt;
      });
  return done.has_value();
}

void TaskHandle::abort() const {
  if (state_) state_->token.cancel();
}

bool TaskHandle::finished() const { return !state_ || state_->ready(); }

CancelToken TaskHandle::token() const {
  // An empty handle gives a token that is already cancelled, so code waiting on it does not wait
  // for a task that never existed.
  if (state_) return state_->token;
  CancelToken none;
  none.cancel();
  return none;
}

bool UiPoster::post(UiTask fn) const {
  auto queue = queue_.lock();
  return queue && queue->post(std::move(fn));
}

bool UiPoster::post_after(milliseconds delay, UiTask fn) const {
  auto queue = queue_.lock();
  return queue && queue->post_after(delay, std::move(fn));
}

Runtime::Runtime(GMainContext* ui, RuntimeOptions options)
    : ui_(std::make_shared<UiQueue>(ui ? ui : g_main_context_default())),
      workers_(std::make_shared<Pool>("vorpin-worker", options.max_workers, options.idle_exit)),
      blocking_(std::make_shared<Pool>("vorpin-blocking", options.max_blocking, options.idle_exit)),
      shutdown_grace_(options.shutdown_grace),
      ui_thread_(std::this_thread::get_id()) {
  ui_->start();
}

Runtime::~Runtime() {
  // Both pools are stopped before either is joined, so all tasks wind down together and share one
  // deadline. With a grace of 3000 ms, workers that take 2000 ms leave the blocking pool 1000 ms.
  workers_->stop();
  blocking_->stop();
  auto deadline = async_detail::deadline_after(shutdown_grace_).value_or(Clock::time_point::max());
  workers_->join(deadline);
  blocking_->join(deadline);
  // Last, since tasks winding down may still post their answers.
  ui_->close();
}

void Runtime::post_ui(UiTask fn) { ui_->post(std::move(fn)); }

void Runtime::post_ui_after(milliseconds delay, UiTask fn) { ui_->post_after(delay, std::move(fn)); }

UiPoster Runtime::ui() const { return UiPoster(ui_); }

namespace {
// A pool that stopped taking work hands back a task that is cancelled and over.
std::shared_ptr<TaskState> start_on(Pool& pool, Task fn) {
  auto task = std::make_shared<TaskState>();
  if (!pool.submit(Job{task, std::move(fn)})) {
    task->token.cancel();
    task->finish();
  }
  return task;
}
}  // namespace

TaskHandle Runtime::spawn(Task fn) { return TaskHandle(start_on(*workers_, std::move(fn))); }

TaskHandle Runtime::spawn_blocking(Task fn) { return TaskHandle(start_on(*blocking_, std::move(fn))); }

TaskHandle Runtime::spawn_loop(LoopSetup setup) {
  return spawn([setup = std::move(setup)](const CancelToken& token) mutable {
    ThreadContext context;
    // Setup is moved into a local declared after the context, so even when it throws, its captures
    // are destroyed before the context is.
    auto local = std::move(setup);

    // The cancel callback runs on the cancelling thread, so it holds its own reference to the
    // context instead of relying on this stack frame.
    std::shared_ptr<GMainContext> wake_ref(g_main_context_ref(context.get()), g_main_context_unref);
    // A wakeup sent between the cancelled() test and the blocking iteration is not lost: it makes
    // that iteration return, and the loop then sees the token.
    auto wake = token.on_cancel([wake_ref] { g_main_context_wakeup(wake_ref.get()); });
    if (local && local(context.get(), token)) {
      while (!token.cancelled()) g_main_context_iteration(context.get(), TRUE);
    }
    wake.reset();
    // Objects made by setup may queue their last callbacks while being released.
    local.reset();
    context.drain();
  });
}

bool Runtime::sleep_for(milliseconds duration, const CancelToken& cancel) {
  if (cancel.cancelled()) return false;
  auto waiter = std::make_shared<async_detail::BlockingWaiter>();
  Subscription sub(async_detail::source_of(cancel), waiter);
  // A value here means the token fired; an empty result means the time ran out, which is the
  // successful outcome, hence the negation below.
  auto cancelled =
      async_detail::park(*waiter, async_detail::deadline_after(duration), [&]() -> std::optional<bool> {
        if (cancel.cancelled()) return true;
        return std::nullopt;
      });
  return !cancelled.has_value();
}

bool Runtime::on_ui_thread() const {
  // The owner test covers a UI context driven by a thread other than the creator; the id test
  // covers the creating thread while no dispatch is under way.
  return g_main_context_is_owner(ui_->context()) || std::this_thread::get_id() == ui_thread_;
}

std::size_t Runtime::worker_threads() const { return workers_->threads(); }
std::size_t Runtime::blocking_threads() const { return blocking_->threads(); }

}  // namespace vorpin
