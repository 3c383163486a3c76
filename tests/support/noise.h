// A repeatable white-noise source for tests and benchmarks.
#pragma once

#include <cstdint>

namespace morvel::testsupport {

// Deterministic white noise in -1..1: a linear congruential generator whose
// 32-bit state, read as signed, is the sample.
class Noise {
public:
    explicit Noise(uint32_t seed = 12345u) : state_(seed) {}
    float next() { return static_cast<float>(static_cast<int32_t>(nextBits())) / 2147483648.0f; }
    // The raw 32-bit state after one step, for picking among choices.
    uint32_t nextBits() { return state_ = state_ * 1664525u + 1013904223u; }

private:
    uint32_t state_;
};

}  // namespace morvel::testsupport
