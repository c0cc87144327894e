#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/core/contract.h"

namespace vorpin {

// A call's payload against its command's contract entry: raw bytes only for raw-body
// commands, JSON arguments of the right keys and types for the rest. The error names
// the command (and the key).
Result<void> check_payload(const CommandSpec& spec, const Invocation& inv);

using CommandBody = void (*)(App&, const InvocationPtr&);

struct ShellCommand {
  const CommandSpec* spec;  // the contract's entry, checked before the body runs
  CommandBody body;
  bool own_payload = false;  // the body checks its payload itself
};

// A name is a shell command only when the contract lists it and a body exists here:
// a body without a contract entry is never run.
std::optional<ShellCommand> find_command(const Contract& contract, std::string_view name);

// Every command that has a body here, whether or not the contract lists it.
std::vector<std::string_view> command_bodies();

// The shell's command handler: false when the name is not one of its commands.
bool handle_invoke(App& app, const InvocationPtr& inv);

}  // namespace vorpin
