#include <algorithm>

#include "shell/synth_effect.h"

namespace morvel {

// Both host callbacks write the block; neither adds to what the host left there.
void SynthEffect::process(float** /*inputs*/, float** outputs, int32_t frames) { renderBlock(outputs, frames); }

void SynthEffect::processReplacing(float** /*inputs*/, float** outputs, int32_t frames) {
    renderBlock(outputs, frames);
}

// placeholder: silence until the voices and the bus effects land.
void SynthEffect::renderBlock(float** outputs, int32_t frames) {
    if (!outputs || frames <= 0) return;
    for (int channel = 0; channel < 2; ++channel)
        if (outputs[channel]) std::fill_n(outputs[channel], frames, 0.0f);
}

}  // namespace morvel
