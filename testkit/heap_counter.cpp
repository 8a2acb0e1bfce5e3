// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "testkit/heap_counter.h"

#include <cstddef>

extern "C" {
// Puts counting versions of malloc, calloc and realloc in front of the C library's own entry
// points, which still do the allocating; heapCalls reads the shared count.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
std::uint64_t calls = 0;
}

std::uint64_t fixtures::heapCalls() { return calls; }

extern "C" {
void* malloc(std::size_t size) {
    // Counted before the attempt, so a failed allocation counts too.
    ++calls;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++calls;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    ++calls;
    return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}
