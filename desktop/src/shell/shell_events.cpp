#include "shell/shell_events.h"

#include <cstdio>

#include "framework/core/contract.h"

namespace vorpin {

std::optional<EventRoute> event_route(std::string_view name) {
  const EventSpec* spec = Contract::builtin().event(name);
  if (!spec) return std::nullopt;
  return spec->to_main_only ? EventRoute::main_only : EventRoute::every_window;
}

void emit_shell_event(App& app, const std::string& name, const Json& payload) {
  const auto route = event_route(name);
  if (!route) {
    std::fprintf(stderr, "not a shell event: %s\n", name.c_str());
  } else if (*route == EventRoute::main_only) {
    app.emit_to("main", name, payload);
  } else {
    app.emit_all(name, payload);
  }
}

}  // namespace vorpin
