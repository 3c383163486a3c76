/*
 * Checks a stereo reverb built from delay lines whose gains come from a reverb time and the sample
 * rate. The fixture makes a new Reverb for each test, and step() runs one stereo sample through
 * process(). Tests set the time, wet, dry and sample-rate controls, then check the outputs or the
 * derived coefficients that the accessors expose. The checks cover dry pass-through, when an
 * impulse first arrives, the 60 dB decay rule, the absorbent filters, reset, tails that end in
 * exact zero, and stability at low rates. A last test requires process() to match
 * processLineByLine() bit for bit.
 */
#include "effects/reverb.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "tests/effects/test_signal.h"

namespace morvel {
namespace {

using testsupport::Noise;

class ReverbTest : public ::testing::Test {
protected:
    void SetUp() override { reverb = std::make_unique<Reverb>(); }
    // Returns both outputs as a pair so that one assertion can compare a whole frame with
    // std::make_pair.
    std::pair<float, float> step(float l, float r) {
        float ol, orr;
        reverb->process(l, r, ol, orr);
        return {ol, orr};
    }
    std::unique_ptr<Reverb> reverb;
};

TEST_F(ReverbTest, DryOnlyPassesTheInputUnchangedWhileTheLinesRun) {
    reverb->setTime(0.5f);
    reverb->setWet(0.0f);
    reverb->setDry(1.0f);
    Noise noise;
    for (int t = 0; t < 5000; ++t) {
        const float l = noise.next(), r = noise.next();
        // ASSERT_EQ on floats needs exact equality, so with wet at 0 and dry at 1 no trace of the
        // tail may leak into the output.
        ASSERT_EQ(step(l, r), std::make_pair(l, r)) << t;
    }
    // A nonzero cross-feed shows the lines were still fed while their output was muted, so the
    // test did not pass on an idle reverb.
    EXPECT_NE(reverb->crossFeed(), 0.0f);
}

// Line 0 (601 samples) appears with the same sign in both sign patterns,
// line 2 (773 samples) with opposite signs.
TEST_F(ReverbTest, LeftImpulseReachesBothSidesThroughTheShortestLineFirst) {
    reverb->setWet(1.0f);
    reverb->setDry(0.0f);
    for (int t = 0; t < 800; ++t) {
        auto [l, r] = step(t == 0 ? 1.0f : 0.0f, 0.0f);
        if (t < 601) {
            ASSERT_EQ(l, 0.0f) << t;
            ASSERT_EQ(r, 0.0f) << t;
        } else if (t == 601) {
            EXPECT_GT(l, 0.0f);
            EXPECT_EQ(l, r);
        } else if (t == 773) {
            EXPECT_GT(l, 0.0f);
            EXPECT_EQ(l, -r);
        }
    }
}

TEST_F(ReverbTest, ShortestTimeGivesTheDocumentedLineGains) {
    reverb->setTime(0.0f);
    // A control value of 0 maps to 0.1 s, because time = value x 4.9 + 0.1.
    EXPECT_EQ(reverb->time(), 0.1f);
    EXPECT_NEAR(reverb->lineGain(0), 0.390, 0.0005);
    EXPECT_NEAR(reverb->lineGain(11), 0.156, 0.0005);
}

// Whatever the time and rate, each line's gain loses 60 dB over `time`
// seconds of its own round trips.
TEST_F(ReverbTest, EveryLineDecaysSixtyDecibelsInTheReverbTime) {
    struct Case { double rate; float value; };
    for (Case c : {Case{44100, 0.0f}, Case{44100, 0.5f}, Case{44100, 1.0f}, Case{48000, 0.3f},
                   Case{96000, 0.8f}, Case{44100, 2.0f}}) {
        reverb->setSampleRate(c.rate);
        reverb->setTime(c.value);
        const double seconds = reverb->time();
        EXPECT_FLOAT_EQ(reverb->time(), c.value * 4.9f + 0.1f);
        for (int i = 0; i < Reverb::kLines; ++i) {
            // Round trips are the samples in the reverb time divided by the line length. The gain
            // raised to that power must land on 0.001, which is -60 dB.
            const double trips = c.rate * seconds / Reverb::kLengths[i];
            EXPECT_NEAR(std::pow(static_cast<double>(reverb->lineGain(i)), trips), 0.001, 2e-6)
                << "rate " << c.rate << " value " << c.value << " line " << i;
        }
    }
}

// The absorbent filter c1 / (1 + c0 z^-1) passes DC at the line's gain; its
// pole follows ln(g).
TEST_F(ReverbTest, AbsorbentFiltersKeepTheLineGainAtDc) {
    reverb->setTime(0.5f);   // 2.55 s
    EXPECT_NEAR(reverb->absorbentC0(0), 0.0092, 0.00005);
    reverb->setTime(0.0f);   // 0.1 s
    EXPECT_NEAR(reverb->absorbentC0(11), 0.4637, 0.0001);
    for (float value : {0.0f, 0.25f, 1.0f}) {
        reverb->setTime(value);
        for (int i = 0; i < Reverb::kLines; ++i) {
            // The one-pole filter's gain at z = 1 is c1 / (1 + c0), so this requires c1 = g x (1 +
            // c0) for every line at every tested time.
            const double dc = reverb->absorbentC1(i) / (1.0 + reverb->absorbentC0(i));
            EXPECT_NEAR(dc, reverb->lineGain(i), 1e-6) << value << " line " << i;
            EXPECT_GT(reverb->absorbentC0(i), 0.0f);
        }
    }
}

TEST_F(ReverbTest, ToneCorrectionConstantsComeFromAlpha) {
    // The raw bit pattern is compared, so alpha must come out as exactly this double and not
    // merely close to it.
    EXPECT_EQ(std::bit_cast<uint64_t>(reverb->alpha()), 0x4033FFFFF2AAAAB4ULL);
    EXPECT_NEAR(reverb->toneK(), -0.6345120f, 1e-7);
}

TEST_F(ReverbTest, ResetSilencesTheTail) {
    reverb->setTime(1.0f);
    reverb->setWet(1.0f);
    reverb->setDry(0.0f);
    Noise noise;
    // Three thousand noise samples at the longest time fill the lines, so the next silent step
    // still hears the tail.
    for (int t = 0; t < 3000; ++t) step(noise.next(), noise.next());
    ASSERT_NE(step(0.0f, 0.0f).first, 0.0f);
    // reset must empty the lines and rewind the position but keep the time setting.
    reverb->reset();
    EXPECT_EQ(reverb->position(), 0);
    EXPECT_EQ(reverb->time(), 5.0f);   // the time survives a reset
    // Five thousand silent steps are more than two trips through a line of at most 2048 samples,
    // so any sample left behind would surface.
    for (int t = 0; t < 5000; ++t) ASSERT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.0f)) << t;
}

TEST_F(ReverbTest, TailDecaysToExactSilence) {
    reverb->setTime(0.0f);
    reverb->setWet(1.0f);
    Noise noise;
    // At the 0.1 s time, a tenth of a second of noise feeds the lines.
    for (int t = 0; t < 4410; ++t) step(noise.next(), noise.next());
    int lastSound = 0;
    for (int t = 0; t < 44100; ++t) {
        auto [l, r] = step(0.0f, 0.0f);
        if (l != 0.0f || r != 0.0f) lastSound = t;
    }
    // The tail must last past the first echo at 601 samples, yet reach exact zero within the
    // second instead of fading forever; this relies on tiny values being flushed.
    EXPECT_GT(lastSound, 601);
    EXPECT_LT(lastSound, 40000);
}

TEST_F(ReverbTest, SampleRateChangeRederivesTheGains) {
    reverb->setTime(0.2f);
    const float at44 = reverb->lineGain(5);
    reverb->setSampleRate(22050.0);
    EXPECT_LT(reverb->lineGain(5), at44);
    EXPECT_NEAR(std::pow(static_cast<double>(reverb->lineGain(5)), 22050.0 * reverb->time() / 997), 0.001,
                2e-6);
    // Rates of zero and below must be ignored, so the gains checked next still match 22050 Hz.
    reverb->setSampleRate(0.0);   // refused
    reverb->setSampleRate(-1.0);
    EXPECT_NEAR(std::pow(static_cast<double>(reverb->lineGain(5)), 22050.0 * reverb->time() / 997), 0.001,
                2e-6);
}

// At low rates the shortest times would put the absorbent pole beyond the
// unit circle; the network must stay bounded and still die away.
TEST_F(ReverbTest, ShortTimesAtLowRatesStayBounded) {
    for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0}) {
        SCOPED_TRACE(rate);
        // Calling SetUp again gives each rate a new reverb, so no state carries over from the
        // previous rate.
        SetUp();
        reverb->setSampleRate(rate);
        reverb->setTime(0.0f);
        reverb->setWet(1.0f);
        // A pole at magnitude 1 or more would make the absorbent filter unstable, so every c0 must
        // stay below 1.
        for (int i = 0; i < Reverb::kLines; ++i) ASSERT_LT(reverb->absorbentC0(i), 1.0f);
        Noise noise;
        float peak = 0.0f;
        for (int t = 0; t < 5 * static_cast<int>(rate); ++t) {
            auto [l, r] = step(noise.next(), noise.next());
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << t;
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
        }
        EXPECT_LT(peak, 4.0f);
        int quiet = 0;   // consecutive silent samples; a line is at most 2048 long
        // The loop stops at the first run of 2048 exact zeros in a row, or after five seconds; the
        // check after it requires that the run was found.
        for (int t = 0; t < 5 * static_cast<int>(rate) && quiet < 2048; ++t) {
            auto [l, r] = step(0.0f, 0.0f);
            quiet = l == 0.0f && r == 0.0f ? quiet + 1 : 0;
        }
        EXPECT_EQ(quiet, 2048);
    }
}

// The four-lines-at-a-time step against the line-by-line one, state for state:
// quiet tails that cross the 1e-24 flush, loud and hostile input, times and
// rates that move every gain and absorbent coefficient.
TEST(ReverbLinesAtOnce, GiveTheBytesOfTheLineByLineStep) {
    enum class Input { Noise, Impulse, TinyTail, Loud, NonFinite };
    struct Case {
        double rate;
        float time, wet, dry;
        Input input;
    };
    const Case cases[] = {
        {44100, 0.3f, 0.7f, 0.5f, Input::Noise},     {48000, 1.0f, 1.0f, 0.0f, Input::Impulse},
        {22050, 0.0f, 0.5f, 0.5f, Input::TinyTail},  {96000, 0.6f, 0.3f, 1.0f, Input::Loud},
        {44100, 0.2f, 1.0f, 1.0f, Input::NonFinite}, {8000, 0.05f, 1.0f, 0.2f, Input::Noise},
    };
    for (const Case& c : cases) {
        // The two reverbs get the same settings. One steps with process() and the other with
        // processLineByLine(), so the first sample that differs stops the test.
        auto vector = std::make_unique<Reverb>();
        auto reference = std::make_unique<Reverb>();
        for (Reverb* r : {vector.get(), reference.get()}) {
            r->setSampleRate(c.rate);
            r->setTime(c.time);
            r->setWet(c.wet);
            r->setDry(c.dry);
        }
        Noise noise;
        for (int t = 0; t < 30000; ++t) {
            float l = 0.0f, r = 0.0f;
            switch (c.input) {
                case Input::Noise: l = noise.next(); r = noise.next(); break;
                case Input::Impulse: l = t == 0 ? 1.0f : 0.0f; break;
                // Noise scaled by 1e-20 for 100 samples, then silence, so the tail soon drops
                // below the flush level and both steps must flush on the same sample.
                case Input::TinyTail: l = r = t < 100 ? noise.next() * 1e-20f : 0.0f; break;
                // Values near 1e30 with opposite signs on the two sides push the sums toward the
                // float limit.
                case Input::Loud: l = noise.next() * 1e30f; r = -l; break;
                case Input::NonFinite:
                    // A NaN at sample 500 and an infinity at 9000, on the left only. From then on
                    // the lines may carry non-finite values, which must still match.
                    l = t == 500 ? std::nanf("") : t == 9000 ? INFINITY : noise.next();
                    r = noise.next();
                    break;
            }
            float vl, vr, rl, rr;
            vector->process(l, r, vl, vr);
            reference->processLineByLine(l, r, rl, rr);
            // Bit patterns are compared because NaN never equals NaN as a float, and because
            // signed zeros must match too.
            ASSERT_EQ(std::bit_cast<uint32_t>(vl), std::bit_cast<uint32_t>(rl)) << "rate " << c.rate << " t " << t;
            ASSERT_EQ(std::bit_cast<uint32_t>(vr), std::bit_cast<uint32_t>(rr)) << "rate " << c.rate << " t " << t;
            // The cross-feed is also compared every sample, so a difference inside the network is
            // caught before it reaches the outputs.
            ASSERT_EQ(std::bit_cast<uint32_t>(vector->crossFeed()), std::bit_cast<uint32_t>(reference->crossFeed()))
                << "rate " << c.rate << " t " << t;
        }
        // After 30000 samples both must end at the same write position.
        EXPECT_EQ(vector->position(), reference->position());
    }
}

}  // namespace
}  // namespace morvel
