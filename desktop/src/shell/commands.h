#pragma once
#include "framework/app.h"
#include "framework/core/contract.h"

namespace vorpin {

// A call's payload against its command's contract entry: raw bytes only for raw-body
// commands, JSON arguments of the right keys and types for the rest. The error names
// the command (and the key).
Result<void> check_payload(const CommandSpec& spec, const Invocation& inv);

// The shell's command handler: false when the name is not one of its commands.
bool handle_invoke(App& app, const InvocationPtr& inv);

}  // namespace vorpin
