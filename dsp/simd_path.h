// Which build of the hot loops runs: the AVX2 kernels when the CPU has AVX2,
// the SSE2 code every x86-64 CPU runs otherwise. Both give the same output
// bytes; the AVX2 kernels only do the same arithmetic four lanes at a time.
//
// The choice is made once, on first use (never on the audio thread's first
// sample: the engine asks at construction). MORVEL_FORCE_SSE2=1 in the
// environment keeps the SSE2 code on any CPU, so the fallback can be tested
// and measured on the machines that have AVX2. Tests and the benchmark switch
// between the two in-process with selectSimdPath.
//
// Only translation units built for plain x86-64 include this: the AVX2 kernels
// themselves never decide anything.
#pragma once

#include <atomic>
#include <cstdlib>

namespace morvel {

enum class SimdPath { Sse2, Avx2 };

inline bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace simd_detail {
inline SimdPath startupPath() {
    const char* force = std::getenv("MORVEL_FORCE_SSE2");
    const bool forced = force != nullptr && force[0] != '\0' && !(force[0] == '0' && force[1] == '\0');
    return !forced && cpuHasAvx2() ? SimdPath::Avx2 : SimdPath::Sse2;
}
inline std::atomic<bool>& avx2Flag() {
    static std::atomic<bool> flag{startupPath() == SimdPath::Avx2};
    return flag;
}
}  // namespace simd_detail

// The path in force.
inline SimdPath simdPath() {
    return simd_detail::avx2Flag().load(std::memory_order_relaxed) ? SimdPath::Avx2 : SimdPath::Sse2;
}
inline bool useAvx2() { return simd_detail::avx2Flag().load(std::memory_order_relaxed); }

// For tests and the benchmark: AVX2 is granted only where the CPU has it.
// Returns the path now in force.
inline SimdPath selectSimdPath(SimdPath path) {
    simd_detail::avx2Flag().store(path == SimdPath::Avx2 && cpuHasAvx2(), std::memory_order_relaxed);
    return simdPath();
}

}  // namespace morvel
