#include "effects/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/gain_ramp.h"

namespace morvel {
namespace {

TEST(GainRamp, GlidesTwentyThreeOfTwentyFourStepsThenHolds) {
    GainRamp ramp;
    ramp.restart(1.0f);
    EXPECT_EQ(ramp.gain, 0.0f);
    for (int m = 0; m < 23; ++m) {
        ramp.step();
        ASSERT_NEAR(ramp.gain, (m + 1) / 24.0, 1e-7) << m;
    }
    for (int m = 0; m < 10; ++m) ramp.step();
    EXPECT_NEAR(ramp.gain, 23.0 / 24.0, 1e-7);
    EXPECT_FLOAT_EQ(ramp.table[23], 1.0f);
    // The next ramp starts from the previous target, not from the gain held.
    ramp.restart(1.0f);
    EXPECT_FLOAT_EQ(ramp.gain, 1.0f);
    ramp.step();
    EXPECT_FLOAT_EQ(ramp.gain, 1.0f);
}

TEST(GainRamp, ARestartMidwayStartsFromTheEntryReached) {
    GainRamp ramp;
    ramp.restart(0.48f);
    for (int m = 0; m < 5; ++m) ramp.step();   // gain = entry 4, position 5
    ramp.restart(0.0f);
    EXPECT_FLOAT_EQ(ramp.gain, 0.48f * 6 / 24);   // entry 5
    ramp.step();
    EXPECT_FLOAT_EQ(ramp.gain, 0.12f - 0.12f / 24);
}

class OutputStageTest : public ::testing::Test {
protected:
    // A ramp settles exactly on its target only when restarted toward it again.
    void settleOutputGain(float g) {
        for (int i = 0; i < 2; ++i) {
            stage.setOutputGain(g);
            for (int t = 0; t < 24; ++t) out(0.0f, 0.0f);
        }
    }
    void settlePanning(float v) {
        for (int i = 0; i < 2; ++i) {
            stage.setPanning(v);
            for (int t = 0; t < 24; ++t) pan(0.0f, 0.0f);
        }
    }
    std::pair<float, float> out(float l, float r) {
        float ol, orr;
        stage.writeOutput(l, r, ol, orr);
        return {ol, orr};
    }
    std::pair<float, float> pan(float l, float r) {
        stage.applyPanning(l, r);
        return {l, r};
    }
    std::pair<float, float> distort(float l, float r) {
        stage.applyDistortion(l, r);
        return {l, r};
    }
    OutputStage stage;
};

TEST_F(OutputStageTest, StartsSilent) {
    EXPECT_EQ(stage.masterGain(), 0.0f);
    EXPECT_EQ(out(0.9f, -0.9f), std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(stage.distortionOn());
}

TEST_F(OutputStageTest, MasterGainReachesTwelveDecibels) {
    stage.setMasterGain(1.0f);
    EXPECT_EQ(stage.masterGain(), 3.9810717f);
    float l = 0.5f, r = -0.25f;
    stage.applyMasterGain(l, r);
    EXPECT_FLOAT_EQ(l, 1.9905359f);
    EXPECT_FLOAT_EQ(r, -0.99526793f);
    settleOutputGain(1.0f);
    EXPECT_EQ(out(l, r).first, 1.0f);   // clamped to full scale
}

TEST_F(OutputStageTest, DistortionIdentities) {
    struct Case { float dry, wet, x, expected; };
    const Case cases[] = {
        // A = 0: a plain gain of B = 2 x dry.
        {0.5f, 0.5f, 0.3f, 0.3f}, {0.25f, 0.5f, -0.8f, -0.4f}, {1.0f, 0.5f, 3.0f, 6.0f},
        // |x| = 1: gain B whatever A is.
        {0.5f, 1.0f, 1.0f, 1.0f}, {0.75f, 0.0f, -1.0f, -1.5f}, {0.1f, 0.9f, 1.0f, 0.2f},
        // x = 0 stays 0.
        {0.3f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
        // x = 0.5, A = 5, B = 1: t = -0.5, series -0.5 (1 + 0.25 + 0.25/3) = -2/3.
        {0.5f, 1.0f, 0.5f, 0.5f * (1.0f - 5.0f * 2.0f / 3.0f)},
    };
    for (const Case& c : cases) {
        stage.setDistortionDry(c.dry);
        stage.setDistortionWet(c.wet);
        auto [l, r] = distort(c.x, -c.x);
        EXPECT_NEAR(l, c.expected, 1e-6) << c.dry << " " << c.wet << " " << c.x;
        EXPECT_NEAR(r, -c.expected, 1e-6);
    }
    EXPECT_EQ(stage.distortionWet(), (1.0f - 0.5f) * 10.0f);
}

TEST_F(OutputStageTest, QuietPartsAreBoostedOrCutBySignOfWet) {
    stage.setDistortionDry(0.5f);
    stage.setDistortionWet(1.0f);    // A = +5: ln|x| < 0 lowers the gain
    EXPECT_LT(std::fabs(distort(0.8f, 0.0f).first), 0.8f);
    stage.setDistortionWet(0.0f);    // A = -5: quiet parts gain
    EXPECT_GT(std::fabs(distort(0.8f, 0.0f).first), 0.8f);
}

TEST_F(OutputStageTest, CenterPanningPassesEachSideAtHalfAmplitude) {
    settlePanning(0.5f);
    EXPECT_EQ(pan(0.8f, -0.4f), std::make_pair(0.4f, -0.2f));
}

// From a settled centre to hard left with a right-only input: the right
// output fades to 1/48 of the input (not 0) and the left rises to 23/48.
TEST_F(OutputStageTest, PanningToTheLeftFoldsTheRightInputOver) {
    settlePanning(0.5f);
    stage.setPanning(0.0f);
    EXPECT_EQ(stage.targetLeft(), 0.5f);
    EXPECT_EQ(stage.targetRight(), 0.0f);
    const float x = 0.6f;
    std::pair<float, float> s;
    for (int t = 0; t < 23; ++t) s = pan(0.0f, x);
    EXPECT_NEAR(s.second, x / 48, 1e-7);
    EXPECT_NEAR(s.first, 23 * x / 48, 1e-7);
    EXPECT_EQ(pan(0.0f, x), s);   // held from there on
}

TEST_F(OutputStageTest, ClampComesBeforeTheOutputGain) {
    settleOutputGain(0.5f);
    EXPECT_EQ(stage.outputGain(), 0.5f);
    EXPECT_EQ(out(1.5f, -1.5f), std::make_pair(0.5f, -0.5f));
    EXPECT_EQ(out(0.5f, -0.25f), std::make_pair(0.25f, -0.125f));
}

TEST_F(OutputStageTest, NonFiniteBusValuesAreWrittenAsSilence) {
    settleOutputGain(1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(out(nan, -nan), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(out(inf, -inf), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(out(1e30f, -1e30f), std::make_pair(1.0f, -1.0f));
}

// The ramp stops one step short, so after a change to 0 the output keeps
// 1/24 of the previous gain until the next change.
TEST_F(OutputStageTest, VolumeMinorZeroFadesToOneTwentyFourthOfThePreviousGain) {
    settleOutputGain(1.0f);
    stage.setOutputGain(0.0f);
    for (int t = 0; t < 100; ++t) out(0.0f, 0.0f);
    EXPECT_NEAR(out(1.0f, 1.0f).first, 1.0f / 24, 1e-7);
    stage.setOutputGain(0.0f);
    out(0.0f, 0.0f);
    EXPECT_EQ(out(1.0f, 1.0f).first, 0.0f);
}

}  // namespace
}  // namespace morvel
