#pragma once
// The shell's table of framework operations its own pages may call.
#include "framework/core/acl.h"

namespace vorpin {

CommandPermissionTable shell_permissions();

}  // namespace vorpin
