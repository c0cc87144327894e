#pragma once
// Ordered raw-byte messages from native code to one page load. The page holds a long
// poll per channel; each answer carries the next message. Once the page reloads,
// navigates away or its window goes, `send` reports false.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorpin {

class Channel : public std::enable_shared_from_this<Channel> {
 public:
  using Poster = std::function<void(std::function<void()>)>;  // runs work on the UI thread
  // A waiting poll: called on the UI thread with the next message, or with nullptr when closed.
  using Poll = std::function<void(const std::vector<uint8_t>*)>;

  Channel(std::string id, Poster post_ui);
  const std::string& id() const { return id_; }

  bool send(std::vector<uint8_t> message);  // any thread; false once the page is gone
  bool closed() const;

  // UI thread only: the framework's side.
  void close();
  void poll(Poll p);

 private:
  void flush();  // UI thread

  const std::string id_;
  Poster post_ui_;
  mutable std::mutex mu_;
  std::deque<std::vector<uint8_t>> queue_;
  bool closed_ = false;
  bool flush_posted_ = false;
  Poll waiting_;
};

}  // namespace vorpin
