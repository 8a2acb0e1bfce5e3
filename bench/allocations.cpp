#include "allocations.h"

#include <cstdlib>
#include <new>

namespace {
std::uint64_t calls = 0;
}

std::uint64_t bench::heapCalls() { return calls; }

#if defined(DOVU_WRAPPED_MALLOC)
// The linker sends every malloc, calloc and realloc of the game's code (and
// this program's) here, so a block taken with std::malloc is seen too.
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);

void* __wrap_malloc(std::size_t size) {
    ++calls;
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    ++calls;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, std::size_t size) {
    ++calls;
    return __real_realloc(block, size);
}
void __wrap_free(void* block) { __real_free(block); }
}
#endif

// operator new ends in the malloc above; without the wrap it counts itself.
void* operator new(std::size_t size) {
#if !defined(DOVU_WRAPPED_MALLOC)
    ++calls;
#endif
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
