// A gain that glides to a new target over 24 steps instead of jumping, so
// panning and output-level changes do not click.
#pragma once

#include <cstdint>

namespace morvel {

struct GainRamp {
    static constexpr int kEntries = 24;
    static constexpr float kStep = 0.041666668f;   // the float nearest 1/24

    float table[kEntries] = {};
    float gain = 0.0f;        // the gain in force
    int32_t position = 0;     // next entry to take, 0..23

    // The new ramp starts from the entry at the current position, which after a
    // finished ramp is the previous target (entry 23).
    void restart(float target) {
        const float start = table[position];
        gain = start;
        for (int m = 0; m < kEntries; ++m)
            table[m] = start + static_cast<float>(m + 1) * (target - start) * kStep;
        position = 0;
    }

    // Walks entries 0..22 only: the gain in force settles 1/24 of the change
    // short of the target until the next restart.
    void step() {
        if (position < kEntries - 1) {
            gain = table[position];
            ++position;
        }
    }
};

}  // namespace morvel
