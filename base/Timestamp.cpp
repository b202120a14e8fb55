/*
 * Yields 32-bit seeds from a repeatable counter or, outside reproducible mode, from a running
 * clock.
 */
#include "base/Timestamp.h"

#include <chrono>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <x86intrin.h>
#define ORVEL_HAS_RDTSC 1
#endif

namespace orvel {

uint32_t TimestampCounter::read() {
    if (reproducible) return counter++;
#ifdef ORVEL_HAS_RDTSC
    // The cast keeps the low 32 bits, which change fastest.
    return static_cast<uint32_t>(__rdtsc());
#else
    return static_cast<uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace orvel
