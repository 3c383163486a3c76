#include "engine/voice_filter.h"

namespace morvel {

namespace {

// Both table reads stay inside the sine table only for a cutoff in 0..0.5;
// anything else (NaN included) is pulled back to that range.
float tableCutoff(float cutoff) {
    if (!(cutoff >= 0.0f && cutoff <= 0.5f)) return cutoff > 0.5f ? 0.4999f : 0.0f;
    return cutoff;
}

// The sine entry a cutoff in 0..0.5 reads, or -1 when its cosine entry is not
// exactly 2048 further on (then the coefficients are not kept).
int32_t sineEntry(float cutoff) {
    const int32_t sine = static_cast<int>(double(cutoff) * 8192.0);
    const int32_t cosine = static_cast<int>((double(cutoff) + 0.25) * 8192.0);
    return cosine == sine + 2048 ? sine : -1;
}

bool stillApplies(const VoiceFilter& f, const RecentCoefficients& recent, int32_t entry) {
    return entry >= 0 && recent.entry == entry && recent.qBits == std::bit_cast<uint32_t>(f.q);
}

void keep(const VoiceFilter& f, RecentCoefficients& recent, int32_t entry) {
    recent = {.entry = entry, .qBits = std::bit_cast<uint32_t>(f.q), .b0 = f.b0, .b1 = f.b1, .a0 = f.a0,
              .a1 = f.a1, .a2 = f.a2, .cosine = f.cosine, .alpha = f.alpha};
}

}  // namespace

void VoiceFilter::reuseCoefficients(const RecentCoefficients& kept) {
    cosine = kept.cosine;
    alpha = kept.alpha;
    a0 = kept.a0;
    b0 = b2 = kept.b0;
    b1 = kept.b1;
    a1 = kept.a1;
    a2 = kept.a2;
}

// b0 is (1 - cos) / (2 a0): half of b1's quotient, computed as such because
// halving a double is exact, so the result is the same and one division less.
void VoiceFilter::updateCoefficients(const float* sineTable) {
    cutoff = tableCutoff(cutoff);
    cosine = sineTable[static_cast<int>((double(cutoff) + 0.25) * 8192.0)];
    const float sine = sineTable[static_cast<int>(double(cutoff) * 8192.0)];
    alpha = float(double(sine) / (2.0 * q));
    a0 = float(1.0 + alpha);
    const double b1Quotient = (1.0 - cosine) / a0;
    b0 = float(b1Quotient * 0.5);
    b2 = b0;
    b1 = float(b1Quotient);
    a1 = float(-2.0 * cosine / a0);
    a2 = float((1.0 - alpha) / a0);
}

// The same steps with the two filters' divisions paired: a paired division
// costs about what a single one does.
void VoiceFilter::updateCoefficientsPair(VoiceFilter& a, VoiceFilter& b, const float* sineTable) {
    a.cutoff = tableCutoff(a.cutoff);
    b.cutoff = tableCutoff(b.cutoff);
    a.cosine = sineTable[static_cast<int>((double(a.cutoff) + 0.25) * 8192.0)];
    b.cosine = sineTable[static_cast<int>((double(b.cutoff) + 0.25) * 8192.0)];
    const __m128d sine = _mm_set_pd(sineTable[static_cast<int>(double(b.cutoff) * 8192.0)],
                                    sineTable[static_cast<int>(double(a.cutoff) * 8192.0)]);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d q = _mm_set_pd(b.q, a.q);
    const __m128d cosine = _mm_set_pd(b.cosine, a.cosine);

    const __m128 alpha = _mm_cvtpd_ps(_mm_div_pd(sine, _mm_mul_pd(_mm_set1_pd(2.0), q)));
    const __m128d alphaD = _mm_cvtps_pd(alpha);
    const __m128 a0 = _mm_cvtpd_ps(_mm_add_pd(one, alphaD));
    const __m128d a0D = _mm_cvtps_pd(a0);
    const __m128d b1Quotient = _mm_div_pd(_mm_sub_pd(one, cosine), a0D);
    const __m128 b0 = _mm_cvtpd_ps(_mm_mul_pd(b1Quotient, _mm_set1_pd(0.5)));
    const __m128 b1 = _mm_cvtpd_ps(b1Quotient);
    const __m128 a1 = _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(_mm_set1_pd(-2.0), cosine), a0D));
    const __m128 a2 = _mm_cvtpd_ps(_mm_div_pd(_mm_sub_pd(one, alphaD), a0D));

    const auto lane1 = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); };
    a.alpha = _mm_cvtss_f32(alpha);
    b.alpha = lane1(alpha);
    a.a0 = _mm_cvtss_f32(a0);
    b.a0 = lane1(a0);
    a.b0 = a.b2 = _mm_cvtss_f32(b0);
    b.b0 = b.b2 = lane1(b0);
    a.b1 = _mm_cvtss_f32(b1);
    b.b1 = lane1(b1);
    a.a1 = _mm_cvtss_f32(a1);
    b.a1 = lane1(a1);
    a.a2 = _mm_cvtss_f32(a2);
    b.a2 = lane1(a2);
}

// The coefficients depend on nothing but the two table entries and q, so
// equal entries and an equal q give exactly what the divisions would.
void VoiceFilter::updateCoefficientsPair(VoiceFilter& a, VoiceFilter& b, const float* sineTable,
                                         RecentCoefficients& recentA, RecentCoefficients& recentB) {
    a.cutoff = tableCutoff(a.cutoff);
    b.cutoff = tableCutoff(b.cutoff);
    const int32_t entryA = sineEntry(a.cutoff), entryB = sineEntry(b.cutoff);
    if (stillApplies(a, recentA, entryA) && stillApplies(b, recentB, entryB)) {
        a.reuseCoefficients(recentA);
        b.reuseCoefficients(recentB);
        return;
    }
    updateCoefficientsPair(a, b, sineTable);
    keep(a, recentA, entryA);
    keep(b, recentB, entryB);
}

}  // namespace morvel
