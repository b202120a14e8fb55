// Counts heap allocations made through the global allocation functions,
// on the threads that have switched counting on. Including this header
// replaces the program's global operator new and delete, so exactly one
// source file of a test program includes it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace orvel::testing {

// Whether allocations on this thread are counted now.
inline thread_local bool countAllocationsHere = false;
// Allocations counted since the test last set it to 0.
inline std::atomic<long> countedAllocations{0};

inline void* countedAllocate(std::size_t size) {
    if (countAllocationsHere) countedAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace orvel::testing

void* operator new(std::size_t size) { return orvel::testing::countedAllocate(size); }
void* operator new[](std::size_t size) { return orvel::testing::countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return orvel::testing::countedAllocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return orvel::testing::countedAllocate(size); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
