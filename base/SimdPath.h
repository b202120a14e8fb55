// Which instruction set renders the voices: the plain scalar code, SSE2
// lanes (4 voices side by side: every x86-64 processor, and WebAssembly with
// SIMD128, to which the SSE2 code is translated) or AVX2 lanes (8, x86-64
// only). Every path gives the same bits; the lanes only run faster.
//
// The path is chosen once, on first use: the widest one that is compiled in
// and that the processor has, unless the environment variable ORVEL_SIMD
// (scalar, sse2 or avx2) asks for a narrower one. A path the build left out
// or the processor lacks is never chosen.
#pragma once

#include <cstdint>

namespace orvel {

enum class SimdPath : int32_t { scalar = 0, sse2 = 1, avx2 = 2 };

// The widest compiled-in path this processor (and its operating system) supports.
SimdPath widestSimdPath();
// The path named by text ("scalar", "sse2", "avx2"), or fallback for any other text or null.
SimdPath parseSimdPath(const char* text, SimdPath fallback);
// "scalar", "sse2" or "avx2".
const char* simdPathName(SimdPath path);
// The path an engine takes when it is initialised (it then holds that
// path's kernels): chosen on first use, or by the last useSimdPath.
SimdPath activeSimdPath();
// Makes path the active one, narrowed to what the build and the processor support, and
// returns the path now active. For benchmarks and tests that compare paths
// in one run; not to be called while another thread renders.
SimdPath useSimdPath(SimdPath path);

}  // namespace orvel
