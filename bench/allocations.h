// Counts the process's heap calls, so that the benchmark can show the frame
// loop makes none.
#pragma once

#include <cstdint>

namespace bench {

// malloc, calloc and realloc calls (and operator new) since the start.
std::uint64_t heapCalls();

}  // namespace bench
