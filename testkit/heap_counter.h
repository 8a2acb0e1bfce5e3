// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// Counts the process's heap calls, so that tests and the benchmark can show
// the frame loop makes none. Linking heap_counter.cpp replaces the C
// allocator (operator new comes down to malloc too), so it is left out of
// builds with sanitizers, which bring allocators of their own.
#pragma once

#include <cstdint>

namespace fixtures {

// malloc, calloc and realloc calls since the process started.
std::uint64_t heapCalls();

}  // namespace fixtures
