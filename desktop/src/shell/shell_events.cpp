/*
 * Looks up an event's name in the built-in contract and sends it to the main window, every window
 * or one labelled window as its entry says.
 */
#include "shell/shell_events.h"

#include <cstdio>

#include "framework/core/contract.h"

namespace vorpin {

std::optional<EventRoute> event_route(std::string_view name) {
  const EventSpec* spec = Contract::builtin().event(name);
  if (!spec) return std::nullopt;
  // Tested first, so it wins when an entry sets both flags.
  if (spec->to_own_window) return EventRoute::own_window;
  return spec->to_main_only ? EventRoute::main_only : EventRoute::every_window;
}

void emit_shell_event(App& app, const std::string& name, const Json& payload) {
  const auto route = event_route(name);
  if (!route) {
    std::fprintf(stderr, "not a shell event: %s\n", name.c_str());
  } else if (*route == EventRoute::own_window) {
    std::fprintf(stderr, "a window's own event needs the window: %s\n", name.c_str());
  } else if (*route == EventRoute::main_only) {
    app.emit_to("main", name, payload);
  } else {
    app.emit_all(name, payload);
  }
}

void emit_shell_event_to(App& app, const std::string& label, const std::string& name, const Json& payload) {
  // An empty optional also differs from own_window, so an unknown name takes this path and is only
  // printed.
  if (event_route(name) != EventRoute::own_window) return emit_shell_event(app, name, payload);
  // A view that is none of our windows has no page to tell.
  if (!label.empty()) app.emit_to(label, name, payload);
}

}  // namespace vorpin
