#pragma once
// Cancellation, one-shot channels and waiting for the first of several events.
// Everything that can be waited on notifies the waiters parked on it, so one
// blocked thread can watch channels of any type, a cancel token and a deadline.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <variant>
#include <vector>

namespace vorpin {

// A time-out that never ends.
inline constexpr std::chrono::milliseconds forever = std::chrono::milliseconds::max();

// Payload of one-shots that only say "it happened".
using Signal = std::monostate;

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

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

class CancelState final : public Waitable {
 public:
  CancelState() : gcancellable_(g_cancellable_new()) {}

  bool ready() const override { return cancelled_.load(std::memory_order_acquire); }
  void cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    g_cancellable_cancel(gcancellable_.get());
    wake();
  }
  GCancellable* gcancellable() const { return gcancellable_.get(); }

 private:
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<GCancellable, GObjectUnref> gcancellable_;
};

template <class T>
class Slot final : public Waitable {
 public:
  enum class State { empty, full, taken, closed };

  bool ready() const override { return state() != State::empty; }
  State state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  bool put(T value) {
    {
      std::lock_guard lock(mutex_);
      if (state_ != State::empty) return false;
      value_.emplace(std::move(value));
      state_ = State::full;
    }
    wake();
    return true;
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    if (state_ != State::full) return std::nullopt;
    state_ = State::taken;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }
  // Sender gone without a value.
  void drop_sender() {
    {
      std::lock_guard lock(mutex_);
      if (state_ != State::empty) return;
      state_ = State::closed;
    }
    wake();
  }
  // Receiver gone or no longer interested: later sends fail, an unread value is dropped.
  void close() {
    std::optional<T> unread;
    {
      std::lock_guard lock(mutex_);
      if (state_ == State::taken || state_ == State::closed) return;
      unread = std::move(value_);
      value_.reset();
      state_ = State::closed;
    }
    wake();
  }

 private:
  mutable std::mutex mutex_;
  State state_ = State::empty;
  std::optional<T> value_;
};

struct Access;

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

// A handle on shared cancellation state: copies cancel together. The GCancellable
// is for GIO and libsoup calls made on the token's behalf; cancel through the token.
class CancelToken {
 public:
  CancelToken() : state_(std::make_shared<async_detail::CancelState>()) {}
  bool cancelled() const { return state_->ready(); }
  void cancel() { state_->cancel(); }
  GCancellable* gcancellable() const { return state_->gcancellable(); }
  // fn runs once, on the cancelling thread (here if already cancelled); it must not block.
  Subscription on_cancel(std::function<void()> fn) const {
    return async_detail::when_ready(state_, std::move(fn));
  }

 private:
  friend struct async_detail::Access;
  std::shared_ptr<async_detail::CancelState> state_;
};

template <class T>
class OneShotReceiver;

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneShotSender() { release(); }

  // Never blocks. False when the receiver is gone or gave up.
  bool send(T value) && {
    auto slot = std::move(slot_);
    return slot && slot->put(std::move(value));
  }
  bool receiver_gone() const { return !slot_ || slot_->state() == async_detail::Slot<T>::State::closed; }

 private:
  template <class U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
  explicit OneShotSender(std::shared_ptr<async_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  void release() {
    if (slot_) slot_->drop_sender();
    slot_.reset();
  }
  std::shared_ptr<async_detail::Slot<T>> slot_;
};

template <class T>
class OneShotReceiver {
 public:
  enum class Status { value, closed, timed_out, cancelled };

  OneShotReceiver() = default;
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneShotReceiver() { close(); }

  // Blocks the calling thread; never call it on the UI thread. A value that has
  // already been taken still reports Status::value.
  Status wait(std::chrono::milliseconds timeout, const CancelToken* cancel = nullptr) const;
  std::optional<T> take() { return slot_ ? slot_->take() : std::nullopt; }
  bool ready() const { return !slot_ || slot_->ready(); }
  // Gives up: a later send returns false and its value is dropped at once.
  void close() {
    if (slot_) slot_->close();
  }
  // fn runs once on the sending thread when a value or the close arrives (here
  // if it already has); it must not block. Useful to wake a GMainContext.
  Subscription on_ready(std::function<void()> fn) const {
    return async_detail::when_ready(slot_, std::move(fn));
  }

 private:
  template <class U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> oneshot();
  friend struct async_detail::Access;
  explicit OneShotReceiver(std::shared_ptr<async_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  std::optional<Status> status_now() const {
    using State = typename async_detail::Slot<T>::State;
    switch (slot_ ? slot_->state() : State::closed) {
      case State::empty: return std::nullopt;
      case State::full:
      case State::taken: return Status::value;
      case State::closed: return Status::closed;
    }
    return std::nullopt;
  }
  std::shared_ptr<async_detail::Slot<T>> slot_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto slot = std::make_shared<async_detail::Slot<T>>();
  return {OneShotSender<T>(slot), OneShotReceiver<T>(slot)};
}

namespace async_detail {
struct Access {
  static std::shared_ptr<Waitable> source(const CancelToken& token) { return token.state_; }
  template <class T>
  static std::shared_ptr<Waitable> source(const OneShotReceiver<T>& receiver) {
    return receiver.slot_;  // empty for a moved-from receiver: counts as closed
  }
};
}  // namespace async_detail

template <class T>
typename OneShotReceiver<T>::Status OneShotReceiver<T>::wait(std::chrono::milliseconds timeout,
                                                             const CancelToken* cancel) const {
  if (auto now = status_now()) return *now;
  auto waiter = std::make_shared<async_detail::BlockingWaiter>();
  Subscription on_slot(slot_, waiter);
  Subscription on_cancel;
  if (cancel) on_cancel = Subscription(async_detail::Access::source(*cancel), waiter);
  auto status =
      async_detail::park(*waiter, async_detail::deadline_after(timeout), [&]() -> std::optional<Status> {
        if (auto now = status_now()) return now;
        if (cancel && cancel->cancelled()) return Status::cancelled;
        return std::nullopt;
      });
  return status.value_or(Status::timed_out);
}

// Waits for whichever source gets ready first. When several are ready at the same
// check one is chosen at random, so no source can starve the others.
class FirstOf {
 public:
  static constexpr std::size_t timed_out = static_cast<std::size_t>(-1);

  FirstOf() : rng_(std::random_device{}()) {}
  FirstOf(const FirstOf&) = delete;
  FirstOf& operator=(const FirstOf&) = delete;

  // A receiver is ready once it holds a value or its sender is gone.
  template <class T>
  std::size_t add(const OneShotReceiver<T>& receiver) {
    return add_source(async_detail::Access::source(receiver));
  }
  std::size_t add(const CancelToken& token) { return add_source(async_detail::Access::source(token)); }

  // Index of a ready source, or FirstOf::timed_out. Sources stay ready, so a
  // caller that waits again must drop the ones it has handled into a new FirstOf.
  std::size_t wait(std::chrono::milliseconds timeout) {
    std::vector<std::size_t> ready;
    auto picked = async_detail::park(*waiter_, async_detail::deadline_after(timeout),
                                     [&]() -> std::optional<std::size_t> {
                                       ready.clear();
                                       for (std::size_t i = 0; i < sources_.size(); ++i) {
                                         if (!sources_[i] || sources_[i]->ready()) ready.push_back(i);
                                       }
                                       if (ready.empty()) return std::nullopt;
                                       std::uniform_int_distribution<std::size_t> pick(0, ready.size() - 1);
                                       return ready[pick(rng_)];
                                     });
    return picked.value_or(timed_out);
  }

 private:
  std::size_t add_source(std::shared_ptr<async_detail::Waitable> source) {
    subscriptions_.emplace_back(source, waiter_);
    sources_.push_back(std::move(source));
    return sources_.size() - 1;
  }

  std::shared_ptr<async_detail::BlockingWaiter> waiter_ = std::make_shared<async_detail::BlockingWaiter>();
  std::vector<std::shared_ptr<async_detail::Waitable>> sources_;
  std::vector<Subscription> subscriptions_;
  std::minstd_rand rng_;
};

}  // namespace vorpin
