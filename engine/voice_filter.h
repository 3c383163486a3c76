// VoiceFilter: a layer's resonant four-pole low-pass, two identical biquad
// sections in series. Plain data in a fixed order so a voice's two filters sit
// in the voice arrays without indirection.
#pragma once

#include <cmath>

namespace morvel {

struct VoiceFilter {
    float b0, b1, b2;
    float a0;        // 1 + alpha; the other coefficients are already divided by it
    float a1, a2;
    float cutoff;    // normalised frequency, cycles per sample
    float q;         // resonance
    float s1, s2;    // state of the first section
    float s3, s4;    // state of the second section
    float cosine;
    float alpha;

    // Low-pass coefficients from the current cutoff and q, with the sine and
    // cosine read from the 8192-entry sine table instead of computed.
    void updateCoefficients(const float* sineTable);

    // Two transposed direct form II sections with the same coefficients. The
    // arithmetic runs in double; each state is rounded to float when stored and
    // flushed to zero below 1e-24 so a silent filter never lingers in
    // denormals.
    float filterSample(float x) {
        const double y1 = double(b0) * x + s1;
        s1 = flush(float(double(b1) * x + s2 - double(a1) * y1));
        s2 = flush(float(double(b2) * x - double(a2) * y1));
        const float in2 = float(y1);
        const double y2 = double(b0) * in2 + s3;
        s3 = flush(float(double(b1) * in2 + s4 - double(a1) * y2));
        s4 = flush(float(double(b2) * in2 - double(a2) * y2));
        return float(y2);
    }

    void clearState() { s1 = s2 = s3 = s4 = 0.0f; }

    static float flush(float v) { return std::fabs(double(v)) < 1e-24 ? 0.0f : v; }
};

static_assert(sizeof(VoiceFilter) == 14 * sizeof(float), "a voice filter is exactly its 14 floats");

}  // namespace morvel
