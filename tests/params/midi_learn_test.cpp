/*
 * Exercises MIDI learn through a fake effect that keeps the setter's order: each setParameter
 * first offers the index to the learner's capture, then stores the value, arms or disarms on the
 * learn index, and rebinds a controller when a partner index is written. Incoming controllers pass
 * through onController, which calls back into setParameter. This lets each test read both the
 * stored values and the exact sequence of calls. The tests cover arming, which parameter a moved
 * controller binds, how partner values decode to controller numbers, and the range checks on
 * controller numbers.
 */
#include "params/midi_learn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "params/param_table.h"

namespace morvel {
namespace {

// Stands in for the effect's setParameter: the steps that involve learning,
// in the effect's order (capture first, then store, then what the index does).
struct FakeEffect {
    MidiLearner learn;
    float values[kNumParams] = {};
    // Every call in arrival order, including the writes the learner makes back through
    // setParameter, so tests can compare whole sequences.
    std::vector<std::pair<int32_t, float>> calls;

    void setParameter(int32_t index, float v) {
        calls.emplace_back(index, v);
        // Capture runs before the stored check, so even an index that stores nothing can become
        // the learn target.
        learn.capture(index);
        // The early return keeps unstored and out-of-range indices away from the values array,
        // which is indexed directly below.
        if (!isStoredParam(index)) return;
        values[index] = v;
        // Writing the learn index both stores the value and arms or disarms; by the arming tests,
        // only values above 0.5 arm.
        if (index == MidiLearn) learn.setLearnValue(v);
        const int32_t target = partnerTarget(index);
        // A partner write rebinds its target; for example 7/128 decodes to controller 7.
        if (target >= 0) learn.assignController(target, v);
    }
    void controller(int c, int value7) {
        // The callback routes the learner's writes through setParameter, so they are stored,
        // captured and recorded like host writes.
        learn.onController(c, value7, [this](int32_t index, float v) { setParameter(index, v); });
    }
    // Arms, touches the parameter with its own current value so it does not move, then moves
    // controller c at mid value to complete the learn.
    void learnController(int32_t param, int c) {
        setParameter(MidiLearn, 1.0f);
        setParameter(param, values[param]);
        controller(c, 64);
    }
};

class MidiLearnTest : public testing::Test {
protected:
    FakeEffect fx;
};

TEST_F(MidiLearnTest, StartsDisarmedWithNothingBound) {
    EXPECT_FALSE(fx.learn.armed());
    EXPECT_EQ(fx.learn.target(), NoController);
    for (int c = 0; c < 128; ++c) EXPECT_EQ(fx.learn.mappedParam(c), NoController) << c;
    fx.controller(7, 100);
    EXPECT_TRUE(fx.calls.empty());
}

TEST_F(MidiLearnTest, ArmingThenMovingAControllerUntouchedOnlyRemovesItsBinding) {
    // 7/128 = 0.0546875 decodes to controller 7 and binds ReverbDry, the index just below its
    // partner.
    fx.setParameter(ReverbDryCc, 7 / 128.0f);  // controller 7 drives "Reverb Dry"
    ASSERT_EQ(fx.learn.mappedParam(7), ReverbDry);
    fx.values[ReverbDry] = 0.4f;
    fx.setParameter(MidiLearn, 1.0f);
    EXPECT_TRUE(fx.learn.armed());
    EXPECT_EQ(fx.learn.target(), NoController);
    fx.calls.clear();

    // Armed with nothing captured, so this move unbinds controller 7 and disarms, and ReverbDry
    // keeps its 0.4.
    fx.controller(7, 100);

    EXPECT_EQ(fx.learn.mappedParam(7), NoController);
    EXPECT_FALSE(fx.learn.armed());
    EXPECT_EQ(fx.values[MidiLearn], 0.0f);
    EXPECT_EQ(fx.values[ReverbDry], 0.4f);
    // The completion addresses the index after NoController, which stores nothing.
    const std::vector<std::pair<int32_t, float>> expected = {{NoController + 1, 7 / 128.0f}, {MidiLearn, 0.0f}};
    EXPECT_EQ(fx.calls, expected);
}

TEST_F(MidiLearnTest, TouchedParameterGetsTheMovedController) {
    fx.setParameter(MidiLearn, 1.0f);
    fx.setParameter(ReverbWet, 0.3f);
    EXPECT_EQ(fx.learn.target(), ReverbWet);
    fx.calls.clear();

    // Completion writes the touched parameter's partner with 7/128 = 0.0546875 and then writes 0
    // to the learn index; the partner write itself performs the binding through setParameter.
    fx.controller(7, 100);

    const std::vector<std::pair<int32_t, float>> expected = {{ReverbWetCc, 0.0546875f}, {MidiLearn, 0.0f}};
    EXPECT_EQ(fx.calls, expected);
    EXPECT_EQ(fx.values[ReverbWetCc], 7 / 128.0f);
    // 7/128 multiplied by 128 is exactly 7, so the stored partner reads back as its controller
    // number.
    EXPECT_EQ(static_cast<int>(fx.values[ReverbWetCc] * 128.0), 7);
    EXPECT_EQ(fx.learn.mappedParam(7), ReverbWet);
    EXPECT_FALSE(fx.learn.armed());
    EXPECT_EQ(fx.values[MidiLearn], 0.0f);
    EXPECT_EQ(fx.values[ReverbWet], 0.3f) << "learning must not move the parameter itself";

    fx.calls.clear();
    // A bound controller maps 7-bit data v to v/127: 127 gives 1.0, 0 gives 0.0 and 64 gives about
    // 0.504.
    fx.controller(7, 127);
    EXPECT_EQ(fx.values[ReverbWet], 1.0f);
    fx.controller(7, 0);
    EXPECT_EQ(fx.values[ReverbWet], 0.0f);
    fx.controller(7, 64);
    EXPECT_NEAR(fx.values[ReverbWet], 64 / 127.0, 1e-7);
    EXPECT_EQ(fx.calls.size(), 3u) << "a bound controller sets only its parameter";
    EXPECT_FALSE(fx.learn.armed());
}

TEST_F(MidiLearnTest, ControllerDataSpansZeroToOneExactly) {
    // 20/128 binds controller 20 to DistDry.
    fx.setParameter(DistDryCc, 20 / 128.0f);
    float previous = -1.0f;
    for (int v = 0; v <= 127; ++v) {
        fx.controller(20, v);
        const float value = fx.values[DistDry];
        // Strictly increasing, so no two data values collapse to the same float.
        EXPECT_GT(value, previous) << v;
        EXPECT_NEAR(value, v / 127.0, 1e-7) << v;
        previous = value;
    }
    // 127 must land exactly on 1.0, not merely near it.
    EXPECT_EQ(previous, 1.0f);
}

TEST_F(MidiLearnTest, BindingsAccumulateUntilTheMapIsCleared) {
    fx.learnController(ReverbWet, 7);
    fx.learnController(ReverbWet, 9);
    EXPECT_EQ(fx.learn.mappedParam(7), ReverbWet);
    EXPECT_EQ(fx.learn.mappedParam(9), ReverbWet);
    // Both bindings stay in the map, but the partner holds a single controller number, so it
    // records only the latest, 9.
    EXPECT_EQ(fx.values[ReverbWetCc], 9 / 128.0f) << "the partner keeps only the latest";

    // Learning controller 7 elsewhere moves it; controller 9 stays.
    fx.learnController(Panning, 7);
    EXPECT_EQ(fx.learn.mappedParam(7), Panning);
    EXPECT_EQ(fx.learn.mappedParam(9), ReverbWet);

    // clearMap empties the bindings without touching the stored partner values.
    fx.learn.clearMap();
    fx.calls.clear();
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(fx.learn.mappedParam(c), NoController);
        // After clearing, moving every controller to full value must produce no call.
        fx.controller(c, 127);
    }
    EXPECT_TRUE(fx.calls.empty());
}

TEST_F(MidiLearnTest, LaterPartnerWithTheSameControllerKeepsIt) {
    // Both partners decode to controller 12, and the later write takes it, since a controller maps
    // to one parameter.
    fx.setParameter(AFreqMultCc, 12 / 128.0f);
    fx.setParameter(AAmpDecayCc, 12 / 128.0f);
    EXPECT_EQ(fx.learn.mappedParam(12), AAmpDecay);
}

TEST_F(MidiLearnTest, PartnerWithoutControllerLeavesEarlierBindings) {
    // 0.25 times 128 gives 32.
    fx.setParameter(TUnisonDiffCc, 0.25f);
    EXPECT_EQ(fx.learn.mappedParam(32), TUnisonDiff);
    // 1.0 decodes to no controller, so this write leaves the earlier binding of 32 in place.
    fx.setParameter(TUnisonDiffCc, 1.0f);
    EXPECT_EQ(fx.learn.mappedParam(32), TUnisonDiff);
}

struct PartnerCase {
    float value;
    int controller;  // -1: binds nothing
};

// The cases fit truncating value times 128 and accepting only 0 to 127: 0.99 gives 126.72 and so
// 126, 0.9999 gives 127, 1.0 gives 128 and binds nothing, and -1/128 gives -1 and binds nothing.
// NaN, both infinities and the float maximum bind nothing.
const PartnerCase kPartnerCases[] = {
    {0.0f, 0},
    {0.0078125f, 1},
    {0.25f, 32},
    {0.99f, 126},
    {0.9999f, 127},
    {127 / 128.0f, 127},
    {1.0f, -1},
    {1.5f, -1},
    {-0.5f, -1},
    {-1 / 128.0f, -1},
    {-0.001f, 0},  // truncation toward zero reaches controller 0
    {std::numeric_limits<float>::quiet_NaN(), -1},
    {std::numeric_limits<float>::infinity(), -1},
    {-std::numeric_limits<float>::infinity(), -1},
    {std::numeric_limits<float>::max(), -1},
};

TEST(MidiLearnPartner, ValueDecodesToOneControllerOrNone) {
    for (const PartnerCase& c : kPartnerCases) {
        SCOPED_TRACE(testing::Message() << "partner value " << c.value);
        // A fresh learner for each case, so bindings from earlier cases cannot leak in.
        MidiLearner learn;
        learn.assignController(VibDev, c.value);
        // All 128 controllers are checked, so a case that binds an extra controller fails too.
        for (int k = 0; k < 128; ++k) {
            EXPECT_EQ(learn.mappedParam(k), k == c.controller ? VibDev : NoController) << "controller " << k;
        }
    }
}

TEST_F(MidiLearnTest, ControllerNumbersOutsideSevenBitsAreIgnored) {
    fx.setParameter(MidiLearn, 1.0f);
    fx.setParameter(Attack, 0.2f);
    fx.calls.clear();
    // The int limits are included to reach the extremes of the range check; none of these values
    // may call back.
    for (int c : {-1, 128, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) fx.controller(c, 1);
    EXPECT_TRUE(fx.calls.empty());
    EXPECT_TRUE(fx.learn.armed()) << "an ignored controller does not end learning";
    // mappedParam also takes out-of-range numbers and reports NoController for them.
    EXPECT_EQ(fx.learn.mappedParam(-1), NoController);
    EXPECT_EQ(fx.learn.mappedParam(128), NoController);
}

TEST(MidiLearnArming, ArmsAboveHalfAndForgetsTheLastTouch) {
    struct Case {
        float value;
        bool armed;
    };
    // 0.5 itself stays disarmed, and so do negative values and NaN; anything above 0.5, including
    // 7.0, arms.
    const Case cases[] = {{0.0f, false}, {0.5f, false}, {0.50001f, true}, {1.0f, true}, {7.0f, true},
                          {-1.0f, false}, {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MidiLearner learn;
        // Arms first so capture records Decay; the case value then decides whether the target is
        // reset.
        learn.setLearnValue(1.0f);
        learn.capture(Decay);
        learn.setLearnValue(c.value);
        EXPECT_EQ(learn.armed(), c.armed);
        // Arming starts a fresh learn; disarming keeps what was touched.
        EXPECT_EQ(learn.target(), c.armed ? NoController : Decay);
    }
}

TEST(MidiLearnArming, CaptureOnlyWhileArmed) {
    MidiLearner learn;
    learn.capture(Decay);
    EXPECT_EQ(learn.target(), NoController);
    learn.setLearnValue(1.0f);
    learn.capture(Decay);
    // Capture does not check the index: 200 lies outside the parameter space yet becomes the
    // target.
    learn.capture(200);  // any index, even one no setter knows
    EXPECT_EQ(learn.target(), 200);
}

TEST_F(MidiLearnTest, DisarmingThroughTheParameterCapturesItself) {
    fx.setParameter(MidiLearn, 1.0f);
    fx.setParameter(TAmpMaxMult, 0.5f);
    // The learn index passes through capture while the learner is still armed, so it captures
    // itself before the stored 0 disarms.
    fx.setParameter(MidiLearn, 0.0f);
    EXPECT_FALSE(fx.learn.armed());
    EXPECT_EQ(fx.learn.target(), MidiLearn);
}

}  // namespace
}  // namespace morvel
