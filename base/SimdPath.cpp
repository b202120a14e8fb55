#include "base/SimdPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {

// The build lists the lane paths its target has (ORVEL_LANES_SSE2,
// ORVEL_LANES_AVX2); AVX2 is only ever listed for x86-64, where the
// processor can be asked.
#if defined(ORVEL_LANES_AVX2) && !(defined(__x86_64__) || defined(_M_X64))
#error "the AVX2 lanes are built for x86-64 only"
#endif

// The widest compiled-in path the processor has. A build leaves lane paths
// out through its list of lane paths; then the processor is not even asked.
SimdPath detectWidest() {
#if defined(ORVEL_LANES_AVX2)
    __builtin_cpu_init();
    // The check covers the operating system's support for the wide registers too.
    if (__builtin_cpu_supports("avx2")) return SimdPath::avx2;
#endif
#if defined(ORVEL_LANES_SSE2)
    // Every x86-64 processor; on WebAssembly, a module built with SIMD128
    // is only ever loaded by a runtime that has SIMD128.
    return SimdPath::sse2;
#else
    return SimdPath::scalar;
#endif
}

// Both are worked out on first use (-1: not yet). Plain atomics rather than
// function-local statics: no initialisation guards and no start-up code, and
// two threads that race to the first use store the same value.
std::atomic<int32_t> gWidest{-1};
std::atomic<int32_t> gActive{-1};

SimdPath narrowed(SimdPath path) {
    const SimdPath widest = widestSimdPath();
    return static_cast<int32_t>(path) > static_cast<int32_t>(widest) ? widest : path;
}

}  // namespace

SimdPath widestSimdPath() {
    int32_t widest = gWidest.load(std::memory_order_relaxed);
    if (widest < 0) {
        widest = static_cast<int32_t>(detectWidest());
        gWidest.store(widest, std::memory_order_relaxed);
    }
    return static_cast<SimdPath>(widest);
}

SimdPath parseSimdPath(const char* text, SimdPath fallback) {
    if (!text) return fallback;
    if (std::strcmp(text, "scalar") == 0) return SimdPath::scalar;
    if (std::strcmp(text, "sse2") == 0) return SimdPath::sse2;
    if (std::strcmp(text, "avx2") == 0) return SimdPath::avx2;
    return fallback;
}

const char* simdPathName(SimdPath path) {
    switch (path) {
        case SimdPath::scalar: return "scalar";
        case SimdPath::sse2: return "sse2";
        case SimdPath::avx2: return "avx2";
    }
    return "scalar";
}

SimdPath activeSimdPath() {
    int32_t active = gActive.load(std::memory_order_relaxed);
    if (active < 0) {
        active = static_cast<int32_t>(narrowed(parseSimdPath(std::getenv("ORVEL_SIMD"), widestSimdPath())));
        gActive.store(active, std::memory_order_relaxed);
    }
    return static_cast<SimdPath>(active);
}

SimdPath useSimdPath(SimdPath path) {
    const SimdPath chosen = narrowed(path);
    gActive.store(static_cast<int32_t>(chosen), std::memory_order_relaxed);
    return chosen;
}

}  // namespace orvel
