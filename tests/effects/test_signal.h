// Shared helpers for the effects tests: the shared noise source and the
// equal-tempered note table the engine hands to the delay networks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "tests/support/noise.h"

namespace morvel::testsupport {

inline std::array<float, 128> noteFrequencies() {
    std::array<float, 128> f{};
    for (int n = 0; n < 128; ++n) f[n] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
    return f;
}

}  // namespace morvel::testsupport
