// VoiceFilter: a layer's resonant four-pole low-pass, two identical biquad
// sections in series. Plain data in a fixed order so a voice's two filters sit
// in the voice arrays without indirection.
#pragma once

#include "shell/flush_tiny.h"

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

    // Two transposed direct form II sections with the same coefficients. The
    // arithmetic runs in double; each state is rounded to float when stored and
    // flushed to zero below 1e-24 so a silent filter never lingers in
    // denormals.
    float filterSample(float x) {
        // Everything is read before anything is stored, which spares the
        // compiler reloading fields it cannot prove unchanged.
        const double cb0 = b0, cb1 = b1, cb2 = b2, ca1 = a1, ca2 = a2;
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

    // filterSample on two filters at once (a voice's two layers): the same
    // double arithmetic, one filter per lane. ya and yb are what
    // a.filterSample(xa) and b.filterSample(xb) would return.
    static void filterSamplePair(VoiceFilter& a, VoiceFilter& b, float xa, float xb, float& ya, float& yb);
    // The same with the inputs in lanes 0 (a) and 1 (b) of x and the outputs
    // in lanes 0 and 1 of the result, for callers that keep the pair together.
    static __m128 filterSamplePair(VoiceFilter& a, VoiceFilter& b, __m128 x);
    // The same with the coefficients of a and b given as doubles.
    static __m128 filterSamplePair(VoiceFilter& a, VoiceFilter& b, const FilterPairCoefficients& c, __m128 x);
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

namespace filter_lanes {

inline __m128d high(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }

}  // namespace filter_lanes

inline void VoiceFilter::filterSamplePair(VoiceFilter& a, VoiceFilter& b, float xa, float xb, float& ya,
                                          float& yb) {
    const __m128 out = filterSamplePair(a, b, _mm_unpacklo_ps(_mm_set_ss(xa), _mm_set_ss(xb)));
    ya = _mm_cvtss_f32(out);
    yb = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
}

inline __m128 VoiceFilter::filterSamplePair(VoiceFilter& a, VoiceFilter& b, __m128 xab) {
    return filterSamplePair(a, b, FilterPairCoefficients::of(a, b), xab);
}

inline __m128 VoiceFilter::filterSamplePair(VoiceFilter& a, VoiceFilter& b, const FilterPairCoefficients& c,
                                            __m128 xab) {
    using namespace filter_lanes;
    const __m128d B0 = c.b0, B1 = c.b1, B2 = c.b2, A1 = c.a1, A2 = c.a2;
    // The four states of each filter, paired lane by lane.
    const __m128 sa = _mm_loadu_ps(&a.s1), sb = _mm_loadu_ps(&b.s1);    // s1 s2 s3 s4
    const __m128 s12 = _mm_unpacklo_ps(sa, sb), s34 = _mm_unpackhi_ps(sa, sb);
    const __m128d S1 = _mm_cvtps_pd(s12), S2 = high(s12), S3 = _mm_cvtps_pd(s34), S4 = high(s34);
    const __m128d x = _mm_cvtps_pd(xab);

    const __m128d y1 = _mm_add_pd(_mm_mul_pd(B0, x), S1);
    const __m128d n1 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(B1, x), S2), _mm_mul_pd(A1, y1));
    const __m128d n2 = _mm_sub_pd(_mm_mul_pd(B2, x), _mm_mul_pd(A2, y1));
    const __m128d in2 = _mm_cvtps_pd(_mm_cvtpd_ps(y1));
    const __m128d y2 = _mm_add_pd(_mm_mul_pd(B0, in2), S3);
    const __m128d n3 = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(B1, in2), S4), _mm_mul_pd(A1, y2));
    const __m128d n4 = _mm_sub_pd(_mm_mul_pd(B2, in2), _mm_mul_pd(A2, y2));

    const __m128 n12 = flushTiny4(_mm_movelh_ps(_mm_cvtpd_ps(n1), _mm_cvtpd_ps(n2)));  // s1a s1b s2a s2b
    const __m128 n34 = flushTiny4(_mm_movelh_ps(_mm_cvtpd_ps(n3), _mm_cvtpd_ps(n4)));  // s3a s3b s4a s4b
    _mm_storeu_ps(&a.s1, _mm_shuffle_ps(n12, n34, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(&b.s1, _mm_shuffle_ps(n12, n34, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_cvtpd_ps(y2);
}

}  // namespace morvel
