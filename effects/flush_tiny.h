// Recirculating paths replace values this small by zero so that decaying
// tails never fall into denormal arithmetic.
#pragma once

#include <cmath>

namespace morvel {

inline float flushTiny(float v) {
    return std::fabs(v) < 1e-24 ? 0.0f : v;
}

}  // namespace morvel
