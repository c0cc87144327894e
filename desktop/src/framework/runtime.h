#pragma once
// Where work runs: the UI context (driven by its owner), a worker pool for async
// commands, a pool for slow blocking calls, and tasks with a main context of their own.
#include <glib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "framework/cancel_token.h"

namespace vorpin {

// A callable that may own move-only things (a one-shot sender, a GObject holder),
// which std::function cannot hold. Called at most once by the runtime.
template <class Sig>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
  UniqueFunction(F&& fn)  // NOLINT: implicit like std::function
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(fn))) {}

  R operator()(Args... args) {
    if (!impl_) throw std::bad_function_call();
    return impl_->call(std::forward<Args>(args)...);
  }
  explicit operator bool() const { return impl_ != nullptr; }
  void reset() { impl_.reset(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    explicit Impl(const F& f) : fn(f) {}
    R call(Args... args) override { return std::invoke(fn, std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

using UiTask = UniqueFunction<void()>;
using Task = UniqueFunction<void(const CancelToken&)>;
using LoopSetup = UniqueFunction<bool(GMainContext*, const CancelToken&)>;

namespace runtime_detail {
class TaskState;
class Pool;
class UiQueue;
}  // namespace runtime_detail

// Joins, aborts or queries a spawned task. Dropping the handle leaves the task running.
class TaskHandle {
 public:
  TaskHandle() = default;                                  // refers to no task: counts as finished
  bool join_for(std::chrono::milliseconds timeout) const;  // blocks; true when the task ended
  void abort() const;  // fires the task's token; the task sees it at its next wait
  bool finished() const;
  CancelToken token() const;

 private:
  friend class Runtime;
  explicit TaskHandle(std::shared_ptr<runtime_detail::TaskState> state);
  std::shared_ptr<runtime_detail::TaskState> state_;
};

// Posts to the UI context of a Runtime without keeping it alive: safe to hold in
// tasks that may outlive it. Posting after the Runtime is gone returns false.
class UiPoster {
 public:
  UiPoster() = default;
  bool post(UiTask fn) const;
  bool post_after(std::chrono::milliseconds delay, UiTask fn) const;

 private:
  friend class Runtime;
  explicit UiPoster(std::weak_ptr<runtime_detail::UiQueue> queue) : queue_(std::move(queue)) {}
  std::weak_ptr<runtime_detail::UiQueue> queue_;
};

struct RuntimeOptions {
  std::size_t max_workers = 64;
  std::size_t max_blocking = 64;
  std::chrono::milliseconds idle_exit{10'000};  // an idle pool thread exits after this
  // How long destruction waits for cancelled tasks before leaving them to finish alone.
  std::chrono::milliseconds shutdown_grace{3'000};
};

class Runtime {
 public:
  explicit Runtime(GMainContext* ui = nullptr, RuntimeOptions options = {});
  // Stops taking work, drops queued work, cancels running tasks and joins its
  // threads; one still busy after shutdown_grace is left to finish on its own.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs fn on the UI context; calls from any thread run in the order they were posted.
  void post_ui(UiTask fn);
  void post_ui_after(std::chrono::milliseconds delay, UiTask fn);
  UiPoster ui() const;

  TaskHandle spawn(Task fn);
  TaskHandle spawn_blocking(Task fn);
  // Runs `setup` on a worker with a new GMainContext pushed as its thread default,
  // then iterates that context until the token is cancelled; nothing is iterated
  // when setup returns false. What setup captured is released on that thread
  // while the context is still its default.
  TaskHandle spawn_loop(LoopSetup setup);

  // False when the token was cancelled before the time was up.
  static bool sleep_for(std::chrono::milliseconds duration, const CancelToken& cancel);
  // True inside the UI context's dispatch and on the thread that made the Runtime.
  bool on_ui_thread() const;

  std::size_t worker_threads() const;
  std::size_t blocking_threads() const;

 private:
  std::shared_ptr<runtime_detail::UiQueue> ui_;
  std::shared_ptr<runtime_detail::Pool> workers_;
  std::shared_ptr<runtime_detail::Pool> blocking_;
  std::chrono::milliseconds shutdown_grace_;
  std::thread::id ui_thread_;
};

}  // namespace vorpin
