/*
 * Pairs queued messages with polls: each flush hands one message to the waiting poll and uses up
 * both. `send` and `poll` both lead to a flush, so either may come first. Callbacks run after
 * `mu_` is released, so they can call back into the channel.
 */
#include "framework/channel.h"

namespace vorpin {

Channel::Channel(std::string id, Poster post_ui) : id_(std::move(id)), post_ui_(std::move(post_ui)) {}

bool Channel::send(std::vector<uint8_t> message) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
    // One posted flush covers a burst of sends, since each later poll flushes the next message
    // itself.
    if (flush_posted_) return true;
    flush_posted_ = true;
  }
  post_ui_([self = shared_from_this()] { self->flush(); });
  return true;
}

bool Channel::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void Channel::close() {
  Poll waiting;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    waiting = std::move(waiting_);
    waiting_ = nullptr;
  }
  if (waiting) waiting(nullptr);
}

void Channel::poll(Poll p) {
  {
    std::lock_guard lock(mu_);
    if (!closed_) {
      // A page keeps one poll open per channel; a newer one replaces a stale one.
      std::swap(waiting_, p);
    }
  }
  // After the swap `p` is the replaced poll, or the new one if closed.
  if (p) p(nullptr);
  flush();
}

void Channel::flush() {
  std::vector<uint8_t> message;
  Poll waiting;
  {
    std::lock_guard lock(mu_);
    flush_posted_ = false;
    if (closed_ || !waiting_ || queue_.empty()) return;
    message = std::move(queue_.front());
    queue_.pop_front();
    waiting = std::move(waiting_);
    waiting_ = nullptr;
  }
  waiting(&message);
}

}  // namespace vorpin
