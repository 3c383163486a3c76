// The attack layer's noise source: a linear congruential generator shared by
// all voices of one engine and advanced once per noisy attack-layer sample.
#pragma once

#include <cstdint>

namespace morvel {

class NoiseGenerator {
public:
    // The next value in 0..32767. Unsigned arithmetic wraps modulo 2^32 by
    // definition, which is exactly the generator's rule.
    int32_t next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }
    void reset() { state_ = 1; }
    uint32_t state() const { return state_; }

private:
    uint32_t state_ = 1;
};

}  // namespace morvel
