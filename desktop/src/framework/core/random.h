#pragma once
// Bytes from the kernel's random source; the process aborts rather than
// ever handing out weak randomness.
#include <cstddef>
#include <cstdint>

namespace vorpin {

void random_bytes(void* out, size_t n);
uint64_t random_u64();

}  // namespace vorpin
