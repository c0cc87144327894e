#pragma once
#include "framework/app.h"

namespace vorpin {

// The shell's command handler: false when the name is not one of its commands.
bool handle_invoke(App& app, const InvocationPtr& inv);

}  // namespace vorpin
