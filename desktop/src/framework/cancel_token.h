#pragma once
// Cancellation shared by copies of one token, for our own waits and for the GIO and
// libsoup calls made on the token's behalf.
#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <memory>

#include "framework/waitable.h"

namespace vorpin {

class CancelToken;

namespace async_detail {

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

// The token as a source to wait on.
inline std::shared_ptr<Waitable> source_of(const CancelToken& token);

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
  friend std::shared_ptr<async_detail::Waitable> async_detail::source_of(const CancelToken&);
  std::shared_ptr<async_detail::CancelState> state_;
};

namespace async_detail {
inline std::shared_ptr<Waitable> source_of(const CancelToken& token) { return token.state_; }
}  // namespace async_detail

}  // namespace vorpin
