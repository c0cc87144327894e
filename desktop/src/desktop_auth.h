#pragma once
// The one browser sign-in in progress, shared by all windows.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vorpin {

class Pending {
 public:
  struct Record {
    std::string state;
    std::function<void()> cancel;  // empty once a cancel took it
  };
  // Held only to claim, cancel or empty the slot, never across a wait.
  std::mutex mu;
  std::optional<Record> slot;
};

}  // namespace vorpin
