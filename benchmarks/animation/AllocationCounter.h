#pragma once

// Counts heap allocations while counting is switched on: include it in exactly one file of a
// benchmark program, since it replaces the global operator new.

#include <atomic>
#include <cstdlib>
#include <new>

namespace animbench {
inline std::atomic<bool> countingAllocations{false};
inline std::atomic<long> allocations{0};
} // namespace animbench

void* operator new(std::size_t size) {
    if (animbench::countingAllocations.load(std::memory_order_relaxed)) {
        animbench::allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
