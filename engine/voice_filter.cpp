#include "engine/voice_filter.h"

namespace morvel {

void VoiceFilter::updateCoefficients(const float* sineTable) {
    // Both table reads stay inside the sine table only for a cutoff in
    // 0..0.5; anything else (NaN included) is pulled back to that range.
    if (!(cutoff >= 0.0f && cutoff <= 0.5f)) cutoff = cutoff > 0.5f ? 0.4999f : 0.0f;
    cosine = sineTable[static_cast<int>((double(cutoff) + 0.25) * 8192.0)];
    const float sine = sineTable[static_cast<int>(double(cutoff) * 8192.0)];
    alpha = float(double(sine) / (2.0 * q));
    a0 = float(1.0 + alpha);
    b0 = float((1.0 - cosine) / (2.0 * a0));
    b2 = b0;
    b1 = float((1.0 - cosine) / a0);
    a1 = float(-2.0 * cosine / a0);
    a2 = float((1.0 - alpha) / a0);
}

}  // namespace morvel
