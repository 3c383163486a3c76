// Shared helpers for the effects tests: a repeatable noise source and the
// equal-tempered note table the engine hands to the delay networks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace morvel::testing {

// Deterministic white noise in -1..1.
class Noise {
public:
    explicit Noise(uint32_t seed = 12345u) : state_(seed) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state_)) / 2147483648.0f;
    }

private:
    uint32_t state_;
};

inline std::array<float, 128> noteFrequencies() {
    std::array<float, 128> f{};
    for (int n = 0; n < 128; ++n) f[n] = static_cast<float>(440.0 * std::pow(2.0, (n - 69) / 12.0));
    return f;
}

}  // namespace morvel::testing
