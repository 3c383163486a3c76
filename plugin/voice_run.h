// VoiceRun: what the voices gave over a run of samples with no event inside,
// kept per note so each voice's delay network can then process its whole run
// in one go, its line positions in registers instead of in memory.
#pragma once

#include <cstdint>

#include "effects/voice_delay_network.h"

namespace morvel {

struct VoiceRun {
    static constexpr int kVoices = VoiceDelayNetworkBank::kVoices;
    static constexpr int32_t kMaxLength = 32;  // samples; a run ends earlier at an event

    // The voices rendered on the run's first sample, in note order. Voices
    // only start at events, so every voice rendered later in the run is
    // among them, rendered from the first sample on for `length` samples.
    int32_t noteCount = 0;
    int32_t notes[kVoices] = {};
    int32_t length[kVoices] = {};
    // Per note and sample: what the voice's network takes.
    alignas(64) NetworkInput input[kVoices][kMaxLength] = {};
    // The voices' networks summed, left and right side by side per sample.
    alignas(64) float mix[2 * kMaxLength] = {};
};

}  // namespace morvel
