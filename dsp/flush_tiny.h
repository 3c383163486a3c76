// Recirculating and decaying paths replace values below 1e-24 in magnitude by
// zero, so that tails never fall into denormal arithmetic.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cmath>

namespace morvel {

inline float flushTiny(float v) {
    return std::fabs(v) < 1e-24 ? 0.0f : v;
}

// The smallest float not below 1e-24: comparing floats against it replaces by
// +0 exactly the magnitudes flushTiny replaces.
constexpr float kTinyBound = std::bit_cast<float>(0x179ABE15u);  // 1.00000002e-24

// flushTiny on each of four lanes.
inline __m128 flushTiny4(__m128 v) {
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kTinyBound)), v);
}

}  // namespace morvel
