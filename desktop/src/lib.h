#pragma once

namespace vorpin {

// Builds the application and runs its user-interface loop; never returns.
[[noreturn]] void run();

}  // namespace vorpin
