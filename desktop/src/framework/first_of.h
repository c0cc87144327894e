#pragma once
// Waiting for the first of several one-shot receivers and cancel tokens.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "framework/cancel_token.h"
#include "framework/oneshot.h"
#include "framework/waitable.h"

namespace vorpin {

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
    return add_source(async_detail::source_of(receiver));
  }
  std::size_t add(const CancelToken& token) { return add_source(async_detail::source_of(token)); }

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
