// VoiceFilter: a layer's resonant four-pole low-pass, two identical biquad
// sections in series. Plain data in a fixed order so a voice's two filters sit
// in the voice arrays without indirection.
#pragma once

#include "dsp/float_pair.h"
#include "dsp/flush_tiny.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace morvel {

// What a filter's coefficient update last derived, and from what: the
// sine-table entry its cutoff read (the cosine entry lies 2048 further) and q.
// A slowly moving cutoff reads the same entry for many updates in a row; those
// updates then copy instead of dividing.
struct RecentCoefficients {
    int32_t entry = -1;  // -1: nothing kept
    uint32_t qBits = 0;
    float b0 = 0.0f, b1 = 0.0f, a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, cosine = 0.0f, alpha = 0.0f;
};

struct FilterPairCoefficients;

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
    // updateCoefficients on two filters at once.
    static void updateCoefficientsPair(VoiceFilter& a, VoiceFilter& b, const float* sineTable);
    // The same, reusing what recentA and recentB keep when both still apply,
    // and keeping the new results otherwise.
    static void updateCoefficientsPair(VoiceFilter& a, VoiceFilter& b, const float* sineTable,
                                       RecentCoefficients& recentA, RecentCoefficients& recentB);
    // Takes the coefficients `kept` holds (out of line: the AVX2 kernels call it too).
    void reuseCoefficients(const RecentCoefficients& kept);

    // Two transposed direct form II sections with the same coefficients. The
    // arithmetic runs in double; each state is rounded to float when stored and
    // flushed to zero below 1e-24 so a silent filter never lingers in
    // denormals.
    float filterSample(float x) { return filterSample(*this, s1, s2, s3, s4, x); }
    // The same with the coefficients of c and the four states held elsewhere.
    static float filterSample(const VoiceFilter& c, float& s1, float& s2, float& s3, float& s4, float x) {
        // Everything is read before anything is stored, which spares the
        // compiler reloading fields it cannot prove unchanged.
        const double cb0 = c.b0, cb1 = c.b1, cb2 = c.b2, ca1 = c.a1, ca2 = c.a2;
        const double y1 = cb0 * x + s1;
        const float n1 = flush(float(cb1 * x + s2 - ca1 * y1));
        const float n2 = flush(float(cb2 * x - ca2 * y1));
        const float in2 = float(y1);
        const double y2 = cb0 * in2 + s3;
        const float n3 = flush(float(cb1 * in2 + s4 - ca1 * y2));
        const float n4 = flush(float(cb2 * in2 - ca2 * y2));
        s1 = n1;
        s2 = n2;
        s3 = n3;
        s4 = n4;
        return float(y2);
    }

    void clearState() { s1 = s2 = s3 = s4 = 0.0f; }

    static float flush(float v) { return std::fabs(double(v)) < 1e-24 ? 0.0f : v; }

};

// The coefficients of two filters as the doubles their arithmetic uses, lane 0
// the first filter, lane 1 the second. Coefficients change far less often than
// samples pass, so a holder that refreshes this whenever they change spares
// the per-sample code converting them.
struct FilterPairCoefficients {
    __m128d b0, b1, b2, a1, a2;
    static FilterPairCoefficients of(const VoiceFilter& a, const VoiceFilter& b) {
        return {_mm_set_pd(b.b0, a.b0), _mm_set_pd(b.b1, a.b1), _mm_set_pd(b.b2, a.b2), _mm_set_pd(b.a1, a.a1),
                _mm_set_pd(b.a2, a.a2)};
    }
};

static_assert(sizeof(VoiceFilter) == 14 * sizeof(float), "a voice filter is exactly its 14 floats");

// The states of two filters (a voice's two layers) interleaved as the paired
// filter step reads and writes them: s1 s1' s2 s2' | s3 s3' s4 s4', unprimed
// the first filter, primed the second. Kept this way, a step loads and stores
// its states with no shuffling.
struct alignas(16) FilterPairStates {
    float s[8];

    // Filter 0 or 1's state k (1..4).
    float& state(int filter, int k) { return s[2 * (k - 1) + filter]; }
    float state(int filter, int k) const { return s[2 * (k - 1) + filter]; }
    void clear(int filter) {
        for (int k = 1; k <= 4; ++k) state(filter, k) = 0.0f;
    }
    // filterSample on both filters at once: the same double arithmetic, one
    // filter per lane, inputs in lanes 0 and 1 of x, outputs in lanes 0 and 1
    // of the result.
    __m128 filterSamplePair(const FilterPairCoefficients& c, __m128 x);
    // filterSample on one of them, with the coefficients of f.
    float filterSample(int filter, const VoiceFilter& f, float x) {
        return VoiceFilter::filterSample(f, state(filter, 1), state(filter, 2), state(filter, 3), state(filter, 4),
                                         x);
    }
};


inline __m128 FilterPairStates::filterSamplePair(const FilterPairCoefficients& c, __m128 xab) {
    const __m128d B0 = c.b0, B1 = c.b1, B2 = c.b2, A1 = c.a1, A2 = c.a2;
    // Each state pair loaded as it lies: no lane shuffling.
    const __m128d S1 = loadFloatPairAsDoubles(&s[0]), S2 = loadFloatPairAsDoubles(&s[2]),
                  S3 = loadFloatPairAsDoubles(&s[4]), S4 = loadFloatPairAsDoubles(&s[6]);
    const __m128d x = _mm_cvtps_pd(xab);

    const __m128d y1 = _mm_add_pd(_mm_mul_pd(B0, x), S1);
    const __m128d n1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(B1, x), S2), _mm_mul_pd(A1, y1));
    const __m128d n2 = _mm_sub_pd(_mm_mul_pd(B2, x), _mm_mul_pd(A2, y1));
    const __m128d in2 = _mm_cvtps_pd(_mm_cvtpd_ps(y1));
    const __m128d y2 = _mm_add_pd(_mm_mul_pd(B0, in2), S3);
    const __m128d n3 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(B1, in2), S4), _mm_mul_pd(A1, y2));
    const __m128d n4 = _mm_sub_pd(_mm_mul_pd(B2, in2), _mm_mul_pd(A2, y2));

    _mm_store_ps(&s[0], flushTiny4(_mm_movelh_ps(_mm_cvtpd_ps(n1), _mm_cvtpd_ps(n2))));
    _mm_store_ps(&s[4], flushTiny4(_mm_movelh_ps(_mm_cvtpd_ps(n3), _mm_cvtpd_ps(n4))));
    return _mm_cvtpd_ps(y2);
}

}  // namespace morvel
