#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace vorpin {

enum class EventRoute { main_only, every_window, own_window };

// Where the shell sends an event, as the bridge contract says; nullopt for a name
// that is not one of the shell's events.
std::optional<EventRoute> event_route(std::string_view name);

// Sends one of the shell's events to "main" or to every window. A name outside the
// contract goes nowhere: pages could not have subscribed to it through the bridge.
void emit_shell_event(App& app, const std::string& name, const Json& payload);
// The same for an event about one window's page (a download it started): an event of
// the contract's route "window" goes to `label` only, any other by its own route.
void emit_shell_event_to(App& app, const std::string& label, const std::string& name, const Json& payload);

}  // namespace vorpin
