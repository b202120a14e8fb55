// Scoped floating-point environment of the engine.
//
// While a guard lives, arithmetic rounds to nearest (ties to even), every
// floating-point exception is masked and subnormal numbers are neither
// flushed nor treated as zero; the caller's settings return when it ends.
#pragma once

#include <cstdint>

namespace orvel {

class FloatEnvironmentGuard {
public:
    FloatEnvironmentGuard();
    ~FloatEnvironmentGuard();
    FloatEnvironmentGuard(const FloatEnvironmentGuard&) = delete;
    FloatEnvironmentGuard& operator=(const FloatEnvironmentGuard&) = delete;

private:
    uint32_t savedCsr_;
};

}  // namespace orvel
