#include "params/typed_value.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "params/param_id.h"

namespace morvel {
namespace {

constexpr float kUntouched = -7.0f;

struct TypedCase {
    int32_t index;
    const char* text;
    bool accepted;
    float value;      // expected when accepted
    float tolerance;  // 0: exact
};

const TypedCase kTypedCases[] = {
    // Values in a parameter's display unit come first; both bounds inclusive.
    {AFreqMult, "4", true, 1.0f, 0},
    {AFreqMult, "1", true, 0.0f, 0},
    {AFreqMult, "2.5", true, 0.5f, 0},
    {AFreqMult, "0.5", true, 0.5f, 0},  // below the unit range: taken as the 0..1 value
    {AFreqMult, "4.5", false, 0, 0},
    {VibFreq, "25", false, 0, 0},
    {VibFreq, "0.005", true, 0.005f, 0},  // below 0.01 Hz: the general rule
    {VibFreq, "0.01", true, 0.0f, 0},     // the displayed minimum maps to 0
    {VibFreq, "20", true, 1.0f, 1e-6f},
    {VibFreq, "10.005", true, 0.5f, 1e-6f},
    {ReverbTime, "10", true, 2.0204082f, 1e-6f},  // above 5 s the value passes 1
    {ReverbTime, "5", true, 1.0f, 1e-6f},
    {ReverbTime, "0.1", true, 0.0f, 0},
    {ReverbTime, "10.5", false, 0, 0},
    {DistWet, "-0.5", true, 0.25f, 0},
    {DistWet, "0.5", true, 0.75f, 0},  // the unit rule wins over the 0..1 rule
    {DistWet, "-1", true, 0.0f, 0},
    {DistWet, "1", true, 1.0f, 0},
    {DistWet, "-1.5", false, 0, 0},
    {DistWet, "no number", true, 0.5f, 0},  // no number reads as 0, which is a valid wet factor
    // Every other index takes 0..1 as is: visible, partners, inert and beyond.
    {TUnisonDiff, "0.25", true, 0.25f, 0},
    {TUnisonDiff, "0", true, 0.0f, 0},
    {TUnisonDiff, "1", true, 1.0f, 0},
    {TUnisonDiff, "1.0001", false, 0, 0},
    {TUnisonDiff, "-0.1", false, 0, 0},
    {TUnisonDiff, "-0", true, 0.0f, 0},
    {TUnisonDiffCc, "0.3", true, 0.3f, 0},
    {XdFbR, "0.3", true, 0.3f, 0},
    {Spare105, "0.3", true, 0.3f, 0},
    {109, "0.5", true, 0.5f, 0},
    {-1, "0.5", true, 0.5f, 0},
    {ReverbWet, "4", false, 0, 0},  // unit rules belong to their own parameter only
    // The C library's reading of decimal text.
    {ReverbWet, "  0.75xyz", true, 0.75f, 0},
    {ReverbWet, "garbage", true, 0.0f, 0},
    {ReverbWet, "", true, 0.0f, 0},
    {ReverbWet, "5e-1", true, 0.5f, 0},
    {ReverbWet, "1e-50", true, 0.0f, 0},  // too small for a float: 0
    {ReverbWet, "1e400", false, 0, 0},
    {ReverbWet, "-1e400", false, 0, 0},
    {ReverbTime, "1e39", false, 0, 0},    // beyond float range
    {ReverbWet, "nan", false, 0, 0},
    {DistWet, "nan", false, 0, 0},
    {VibFreq, "NAN(123)", false, 0, 0},
    {ReverbWet, "inf", false, 0, 0},
    {ReverbWet, "-infinity", false, 0, 0},
};

TEST(TypedValue, AcceptsUnitsThenNormalisedValues) {
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " text \"" << c.text << "\"");
        float value = kUntouched;
        EXPECT_EQ(parseTypedValue(c.index, c.text, value), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(value, kUntouched) << "a refused text must change nothing";
        } else if (c.tolerance == 0) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_NEAR(value, c.value, c.tolerance);
        }
    }
}

TEST(TypedValue, NullTextIsRefusedWithoutTouchingTheValue) {
    float value = kUntouched;
    EXPECT_FALSE(parseTypedValue(ReverbWet, nullptr, value));
    EXPECT_EQ(value, kUntouched);
}

// The unit range maps onto 0..1 through the float nearest 1/3: the full
// multiplier range must land on the ends without leaving 0..1.
TEST(TypedValue, FreqMultRangeMapsOntoTheWholeSlider) {
    for (int step = 0; step <= 300; ++step) {
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 1.0 + step / 100.0);
        float value = kUntouched;
        ASSERT_TRUE(parseTypedValue(AFreqMult, text, value)) << text;
        EXPECT_GE(value, 0.0f) << text;
        EXPECT_LE(value, 1.0f) << text;
        EXPECT_NEAR(value, step / 300.0, 1e-6) << text;
    }
}

}  // namespace
}  // namespace morvel
