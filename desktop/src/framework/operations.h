#pragma once
// The framework's own operations that pages call ("plugin:<area>|<operation>"),
// run once the permission table has let the call through, and the per-page
// event registrations that decide which windows an event reaches.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/update_manifest.h"
#include "framework/invocation.h"

namespace vorpin {

class App;
class Window;

// Events a page listens to; a registration lasts for one page load of its window.
class EventListeners {
 public:
  void add(const Window& window, const std::string& event);
  void remove(const Window& window, const std::string& event);
  bool listening(const Window& window, const std::string& event) const;
  void forget(const Window& window);

 private:
  struct Page {
    uint64_t generation = 0;
    std::set<std::string> events;
  };
  Page& page(const Window& window);
  std::map<const Window*, Page> pages_;
};

struct OperationState {
  EventListeners listeners;  // UI thread only
  std::mutex mu;
  std::optional<UpdateInfo> offered;  // the last update a check found, for the install
};

// Runs a granted operation after checking its arguments against the contract;
// false when the framework has no such operation.
bool run_operation(App& app, const std::shared_ptr<OperationState>& state, Window& window, const InvocationPtr& inv);

// Every operation the framework can run.
std::vector<std::string> operation_names();

}  // namespace vorpin
