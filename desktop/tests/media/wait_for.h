#pragma once
// Waiting on a test's recorder of engine events.
#include <chrono>
#include <functional>
#include <mutex>

namespace vorpin::media_tests {

// Polls `done` under the recorder's lock (its `mu`, woken by its `cv`), running `between`
// (the signalling pump) between looks; a generous limit, so a loaded machine still passes.
template <class Recorder>
bool wait_for(Recorder& r, const std::function<bool()>& done, const std::function<void()>& between = {},
              std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (between) between();
    std::unique_lock g(r.mu);
    if (done()) return true;
    r.cv.wait_for(g, std::chrono::milliseconds(20));
  }
  std::lock_guard g(r.mu);
  return done();
}

}  // namespace vorpin::media_tests
