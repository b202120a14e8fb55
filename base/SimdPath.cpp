#include "base/SimdPath.h"

#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {

SimdPath detectWidest() {
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_cpu_init();
    // The check covers the operating system's support for the wide registers too.
    if (__builtin_cpu_supports("avx2")) return SimdPath::avx2;
    return SimdPath::sse2;
#else
    return SimdPath::scalar;
#endif
}

SimdPath narrowed(SimdPath path) {
    const SimdPath widest = widestSimdPath();
    return static_cast<int32_t>(path) > static_cast<int32_t>(widest) ? widest : path;
}

// Chosen before main runs, so that no render ever pays for the check.
SimdPath startupPath() {
    return narrowed(parseSimdPath(std::getenv("ORVEL_SIMD"), widestSimdPath()));
}

SimdPath gActivePath = startupPath();

}  // namespace

SimdPath widestSimdPath() {
    static const SimdPath widest = detectWidest();
    return widest;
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

SimdPath activeSimdPath() { return gActivePath; }

SimdPath useSimdPath(SimdPath path) {
    gActivePath = narrowed(path);
    return gActivePath;
}

}  // namespace orvel
