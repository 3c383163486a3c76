#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/voice_filter.h"
#include "engine/wavetable_bank.h"
#include "tests/support/noise.h"

namespace morvel {
namespace {

VoiceFilter makeFilter(float cutoff, float q) {
    VoiceFilter f{};
    f.cutoff = cutoff;
    f.q = q;
    f.updateCoefficients(WavetableBank::instance().sine());
    return f;
}

// Steady-state amplitude of the response to a sine at `frequency` cycles per sample.
double gainAt(VoiceFilter f, double frequency) {
    const double pi = 3.141592653589793;
    double peak = 0.0;
    for (int n = 0; n < 20000; ++n) {
        const float y = f.filterSample(float(std::sin(2.0 * pi * frequency * n)));
        if (n > 15000) peak = std::max(peak, std::fabs(double(y)));
    }
    return peak;
}

TEST(VoiceFilter, PassesDirectCurrentAtUnityGain) {
    for (float q : {0.1f, 0.7071f, 2.5f}) {
        VoiceFilter f = makeFilter(0.05f, q);
        float y = 0.0f;
        for (int n = 0; n < 20000; ++n) y = f.filterSample(1.0f);
        EXPECT_NEAR(y, 1.0, 1e-4) << q;
    }
}

TEST(VoiceFilter, BlocksHalfTheSampleRate) {
    VoiceFilter f = makeFilter(0.1f, 0.7071f);
    float y = 0.0f;
    for (int n = 0; n < 4000; ++n) y = f.filterSample(n % 2 ? 1.0f : -1.0f);
    EXPECT_NEAR(y, 0.0, 1e-4);
}

TEST(VoiceFilter, ResonancePeakIsAppliedTwice) {
    // One section has gain q at its cutoff; two in series give q squared.
    for (float q : {1.0f, 2.5f}) {
        const VoiceFilter f = makeFilter(0.0625f, q);  // cutoff on an exact table entry
        EXPECT_NEAR(gainAt(f, 0.0625), double(q) * q, 0.03 * q * q) << q;
    }
}

TEST(VoiceFilter, FallsAtTwentyFourDecibelsPerOctave) {
    const VoiceFilter f = makeFilter(0.01f, 0.7071f);
    const double g1 = gainAt(f, 0.08);
    const double g2 = gainAt(f, 0.16);
    EXPECT_NEAR(20.0 * std::log10(g1 / g2), 24.0, 3.0);
}

TEST(VoiceFilter, DecayingStateIsFlushedToExactZero) {
    VoiceFilter f = makeFilter(0.02f, 2.0f);
    f.filterSample(1.0f);
    bool reachedZero = false;
    for (int n = 0; n < 200000 && !reachedZero; ++n) {
        f.filterSample(0.0f);
        for (float s : {f.s1, f.s2, f.s3, f.s4}) ASSERT_FALSE(s != 0.0f && std::fabs(s) < 1e-24f) << n;
        reachedZero = f.s1 == 0.0f && f.s2 == 0.0f && f.s3 == 0.0f && f.s4 == 0.0f;
    }
    EXPECT_TRUE(reachedZero);
}

TEST(VoiceFilter, OutOfRangeCutoffStillReadsInsideTheSineTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float cutoff; float used; };
    const Case cases[] = {{nan, 0.0f}, {-0.3f, 0.0f}, {-inf, 0.0f}, {0.9f, 0.4999f}, {inf, 0.4999f}, {0.5f, 0.5f}};
    for (const auto& c : cases) {
        VoiceFilter f = makeFilter(c.cutoff, 1.0f);
        EXPECT_EQ(f.cutoff, c.used) << c.cutoff;
        for (float k : {f.b0, f.b1, f.b2, f.a0, f.a1, f.a2}) EXPECT_TRUE(std::isfinite(k)) << c.cutoff;
    }
}

TEST(VoiceFilter, ClearStateZeroesBothSectionsOnly) {
    VoiceFilter f = makeFilter(0.1f, 1.0f);
    for (int n = 0; n < 10; ++n) f.filterSample(0.5f);
    const float b0 = f.b0;
    f.clearState();
    EXPECT_EQ(f.s1, 0.0f);
    EXPECT_EQ(f.s2, 0.0f);
    EXPECT_EQ(f.s3, 0.0f);
    EXPECT_EQ(f.s4, 0.0f);
    EXPECT_EQ(f.b0, b0);
    EXPECT_EQ(f.filterSample(0.0f), 0.0f);
}

// A voice runs its two filters as one paired step over interleaved states;
// each lane must give exactly what that filter alone gives, also through
// coefficient changes, resonant ringing and the flush to zero.
TEST(VoiceFilter, PairedStepMatchesEachFilterAlone) {
    VoiceFilter a = makeFilter(0.02f, 0.7f), b = makeFilter(0.3f, 8.0f);
    FilterPairStates states{};
    testsupport::Noise noise(7);
    for (int n = 0; n < 6000; ++n) {
        if (n % 4 == 0) {  // cutoffs moving as the voices' do
            a.cutoff = 0.02f + 0.0001f * float(n % 900);
            b.cutoff = 0.3f - 0.00005f * float(n % 1000);
            a.updateCoefficients(WavetableBank::instance().sine());
            b.updateCoefficients(WavetableBank::instance().sine());
        }
        const float sample = noise.next();
        // Noise, then a long silence that lets both decay into the flush.
        const float xa = n < 2000 ? sample : 0.0f;
        const float xb = n < 2000 ? -0.5f * xa : 0.0f;
        const __m128 y = states.filterSamplePair(FilterPairCoefficients::of(a, b),
                                                 _mm_unpacklo_ps(_mm_set_ss(xa), _mm_set_ss(xb)));
        const float ya = a.filterSample(xa), yb = b.filterSample(xb);
        ASSERT_EQ(_mm_cvtss_f32(y), ya) << "n " << n;
        ASSERT_EQ(_mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)), yb) << "n " << n;
        for (int k = 1; k <= 4; ++k) {
            ASSERT_EQ(states.state(0, k), (&a.s1)[k - 1]) << "n " << n << " s" << k;
            ASSERT_EQ(states.state(1, k), (&b.s1)[k - 1]) << "n " << n << " s" << k;
        }
    }
    EXPECT_EQ(a.s1, 0.0f);  // flushed to exact silence
    EXPECT_EQ(b.s4, 0.0f);
}

}  // namespace
}  // namespace morvel
