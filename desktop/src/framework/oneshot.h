#pragma once
// One-shot channels: one value from one sender to one receiver, who may wait for it
// with a time-out and a cancel token, or be called back when it arrives.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "framework/cancel_token.h"
#include "framework/waitable.h"

namespace vorpin {

// Payload of one-shots that only say "it happened".
using Signal = std::monostate;

template <class T>
class OneShotReceiver;

namespace async_detail {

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

// The receiver as a source to wait on; empty for a moved-from receiver, which
// counts as closed.
template <class T>
std::shared_ptr<Waitable> source_of(const OneShotReceiver<T>& receiver);

}  // namespace async_detail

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
  template <class U>
  friend std::shared_ptr<async_detail::Waitable> async_detail::source_of(const OneShotReceiver<U>&);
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
template <class T>
std::shared_ptr<Waitable> source_of(const OneShotReceiver<T>& receiver) {
  return receiver.slot_;
}
}  // namespace async_detail

template <class T>
typename OneShotReceiver<T>::Status OneShotReceiver<T>::wait(std::chrono::milliseconds timeout,
                                                             const CancelToken* cancel) const {
  if (auto now = status_now()) return *now;
  auto waiter = std::make_shared<async_detail::BlockingWaiter>();
  Subscription on_slot(slot_, waiter);
  Subscription on_cancel;
  if (cancel) on_cancel = Subscription(async_detail::source_of(*cancel), waiter);
  auto status =
      async_detail::park(*waiter, async_detail::deadline_after(timeout), [&]() -> std::optional<Status> {
        if (auto now = status_now()) return now;
        if (cancel && cancel->cancelled()) return Status::cancelled;
        return std::nullopt;
      });
  return status.value_or(Status::timed_out);
}

}  // namespace vorpin
