#pragma once
// What every wait of the runtime is made of: sources that turn ready once and stay
// ready, and the waiters parked on them. Every source notifies its waiters, so one
// blocked thread can watch sources of any kind and a deadline at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vorpin {

// A time-out that never ends.
inline constexpr std::chrono::milliseconds forever = std::chrono::milliseconds::max();

namespace async_detail {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // none: wait without end

inline Deadline deadline_after(std::chrono::milliseconds timeout) {
  auto now = Clock::now();
  if (timeout <= std::chrono::milliseconds::zero()) return now;
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (timeout >= room) return std::nullopt;
  return now + timeout;
}

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Called on the thread that made the source ready, with no lock of the source held.
  virtual void notify() = 0;
};

class BlockingWaiter final : public Waiter {
 public:
  void notify() override {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }
  // False once the deadline has passed without a notification.
  bool wait_until(const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    if (!deadline) {
      cv_.wait(lock, [this] { return signalled_; });
      return true;
    }
    return cv_.wait_until(lock, *deadline, [this] { return signalled_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// Runs a callback once, however many sources fire.
class CallbackWaiter final : public Waiter {
 public:
  explicit CallbackWaiter(std::function<void()> fn) : fn_(std::move(fn)) {}
  void notify() override {
    if (!done_.exchange(true) && fn_) fn_();
  }

 private:
  std::function<void()> fn_;
  std::atomic<bool> done_{false};
};

// Something that turns ready once and stays ready.
class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual bool ready() const = 0;

  void attach(std::shared_ptr<Waiter> waiter) {
    std::lock_guard lock(waiters_mutex_);
    waiters_.push_back(std::move(waiter));
  }
  void detach(const Waiter* waiter) {
    std::lock_guard lock(waiters_mutex_);
    std::erase_if(waiters_, [waiter](const auto& w) { return w.get() == waiter; });
  }

 protected:
  // Call after the state change, outside the state's own lock.
  void wake() {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
      std::lock_guard lock(waiters_mutex_);
      waiters = waiters_;
    }
    for (const auto& w : waiters) w->notify();
  }

 private:
  std::mutex waiters_mutex_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Re-checks `check` (returning an optional) each time the waiter is notified;
// an empty result once the deadline passes, after one last check.
template <class Check>
auto park(BlockingWaiter& waiter, const Deadline& deadline, Check check) -> decltype(check()) {
  for (bool expired = false;;) {
    waiter.reset();
    if (auto result = check()) return result;
    if (expired) return {};
    expired = !waiter.wait_until(deadline);
  }
}

}  // namespace async_detail

// Keeps a callback or a waiter registered on a source; dropping it unregisters.
// A callback already started on another thread may still finish after that.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  Subscription(std::shared_ptr<async_detail::Waitable> source, std::shared_ptr<async_detail::Waiter> waiter)
      : source_(std::move(source)), waiter_(std::move(waiter)) {
    if (source_) source_->attach(waiter_);
  }
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::move(other.source_);
      waiter_ = std::move(other.waiter_);
    }
    return *this;
  }
  ~Subscription() { reset(); }
  void reset() {
    if (source_) source_->detach(waiter_.get());
    source_.reset();
    waiter_.reset();
  }

 private:
  std::shared_ptr<async_detail::Waitable> source_;
  std::shared_ptr<async_detail::Waiter> waiter_;
};

namespace async_detail {

// Runs fn on the thread that makes `source` ready, or right here if it already is.
inline Subscription when_ready(std::shared_ptr<Waitable> source, std::function<void()> fn) {
  auto waiter = std::make_shared<CallbackWaiter>(std::move(fn));
  if (!source) {
    waiter->notify();
    return {};
  }
  Subscription sub(source, waiter);
  if (source->ready()) waiter->notify();
  return sub;
}
}  // namespace async_detail

}  // namespace vorpin
