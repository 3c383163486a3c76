// Two adjacent floats moved as the low half of an SSE register. The loads go
// through the SSE integer type, which may alias any memory: a plain double
// load of float memory would let the compiler move it across the float stores
// before it and read a stale pair.
#pragma once

#include <emmintrin.h>

namespace morvel {

// Lanes 0 and 1: p[0] and p[1]; lanes 2 and 3: zero.
inline __m128 loadFloatPair(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// p[0] and p[1] as doubles.
inline __m128d loadFloatPairAsDoubles(const float* p) { return _mm_cvtps_pd(loadFloatPair(p)); }

// Lanes 0 and 1 of v into p[0] and p[1].
inline void storeFloatPair(float* p, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

}  // namespace morvel
