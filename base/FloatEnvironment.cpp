#include "base/FloatEnvironment.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <immintrin.h>
#define ORVEL_X86 1
#else
#include <cfenv>
#endif

namespace orvel {

#ifdef ORVEL_X86
// The engine computes floats with SSE only (x86-64), so the SSE control word
// is the whole environment; the x87 unit is left alone for the math library.
namespace {
// SSE control word: all six exceptions masked, round to nearest, no
// flush-to-zero, no denormals-are-zero.
constexpr uint32_t kEngineCsr = 0x1F80;
}  // namespace

FloatEnvironmentGuard::FloatEnvironmentGuard() {
    savedCsr_ = _mm_getcsr();
    _mm_setcsr(kEngineCsr);
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() {
    _mm_setcsr(savedCsr_);
}
#else
FloatEnvironmentGuard::FloatEnvironmentGuard() : savedCsr_(0) {
    savedCsr_ = static_cast<uint32_t>(std::fegetround());
    std::fesetround(FE_TONEAREST);
}

FloatEnvironmentGuard::~FloatEnvironmentGuard() {
    std::fesetround(static_cast<int>(savedCsr_));
}
#endif

}  // namespace orvel
