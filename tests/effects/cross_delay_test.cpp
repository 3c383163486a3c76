/*
 * Checks the stereo cross delay sample by sample, along with the table of ten tempo-synced
 * divisions its lengths can select. The fixture allocates lines at 44100 Hz, and step feeds one
 * stereo frame through process. Each side's length comes from a 0..1 value, either as that
 * fraction of a second plus one sample (free) or as a division of a bar at the host tempo
 * (synced). A tempo change is followed by grow and then reapplyLengths, while a rate change goes
 * through setSampleRate.
 */
#include "effects/cross_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "effects/sync_divisions.h"
#include "tests/effects/test_signal.h"

namespace morvel {
namespace {

using testsupport::Noise;

constexpr bool kFree = false;
constexpr bool kSynced = true;

class CrossDelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        delay = std::make_unique<CrossDelay>();
        ASSERT_TRUE(delay->allocate(44100.0));
    }
    std::pair<float, float> step(float l, float r) {
        float ol, orr;
        delay->process(l, r, ol, orr);
        return {ol, orr};
    }
    std::unique_ptr<CrossDelay> delay;
};

// The value is scaled by ten and cut down to a whole step, held in 0..9, so NaN and negative
// values give 0, and anything from 0.9 up, infinity included, gives 9.
TEST(SyncDivisions, LengthValuesSelectDivisionsInTenEqualSteps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float value; int index; };
    const Case cases[] = {
        {0.0f, 0}, {0.099f, 0}, {0.1f, 1}, {0.45f, 4}, {0.7f, 6},   // 10 x 0.7f is just below 7
        {0.95f, 9}, {1.0f, 9}, {3.0f, 9}, {-0.5f, 0}, {nan, 0}, {inf, 9}, {-inf, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(syncDivisionIndex(c.value), c.index) << c.value;
}

TEST(SyncDivisions, LabelsMatchTheirBeats) {
    const char* labels[] = {"1/4", "1/3", "1/2", "2/3", "3/4", "1", "3/2", "2", "3", "4"};
    const float beats[] = {0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < kSyncDivisionCount; ++i) {
        EXPECT_STREQ(kSyncDivisions[i].label, labels[i]);
        EXPECT_FLOAT_EQ(kSyncDivisions[i].beats, beats[i]);
    }
}

// The numbers fit a bar of barSamples divided by the tempo: 44100 x 240 = 10584000, and 10584000 /
// 120 = 88200 samples, two seconds.
TEST_F(CrossDelayTest, StartsAsOneBarAt120Bpm) {
    EXPECT_EQ(delay->size(), 88200);
    EXPECT_EQ(delay->position(), 0);
    EXPECT_EQ(delay->hostTempo(), 120.0f);
    EXPECT_EQ(delay->barSamples(), 10584000.0f);
    for (int32_t i = 0; i < delay->size(); ++i) ASSERT_EQ(delay->bufferA()[i], 0.0f);
}

TEST_F(CrossDelayTest, FreeLengthsAreAFractionOfASecondPlusOne) {
    struct Case { float value; int32_t length; };
    // Length = value x 44100 + 1, cut to a whole sample: 0.5 gives 22050 + 1 = 22051, and 1.0
    // gives 44101.
    for (Case c : {Case{0.0f, 1}, Case{0.5f, 22051}, Case{0.25f, 11026}, Case{1.0f, 44101}}) {
        delay->setLength(0, c.value, kFree);
        delay->setLength(1, c.value, kFree);
        EXPECT_EQ(delay->lengthA(), c.length) << c.value;
        EXPECT_EQ(delay->lengthB(), c.length) << c.value;
        EXPECT_EQ(delay->lengthValue(0), c.value);
    }
}

// The side 0 line, fed from the left, is one sample long and is heard on the right: the impulse
// times feedback 0.5 times mix 0.75 gives 0.375 one step later, while the dry input passes
// unscaled.
TEST_F(CrossDelayTest, FreeZeroLengthEchoesTheLeftInputOnTheRightOneSampleLater) {
    delay->setLength(0, 0.0f, kFree);
    delay->setLength(1, 0.5f, kFree);
    delay->setFeedback(0.5f);
    delay->setMix(0.75f);
    EXPECT_EQ(step(1.0f, 0.0f), std::make_pair(1.0f, 0.0f));
    EXPECT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.375f));
    EXPECT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.0f));
}

TEST_F(CrossDelayTest, SyncedDivisionsAt120BpmGiveMusicalLengths) {
    // A bar of 88200 samples times the division's beats over four, cut to a whole sample: 1/4 beat
    // gives 5512.5, so 5512, and 3/4 gives 16537.5, so 16537.
    const int32_t expected[kSyncDivisionCount] = {5512, 7350, 11025, 14700, 16537,
                                                   22050, 33075, 44100, 66150, 88200};
    for (int i = 0; i < kSyncDivisionCount; ++i) {
        const float value = (static_cast<float>(i) + 0.5f) / 10.0f;
        delay->setLength(0, value, kSynced);
        delay->setLength(1, value, kSynced);
        EXPECT_EQ(delay->lengthA(), expected[i]) << kSyncDivisions[i].label;
        EXPECT_EQ(delay->lengthB(), expected[i]) << kSyncDivisions[i].label;
        EXPECT_EQ(delay->divisionL(), i);
        EXPECT_EQ(delay->divisionR(), i);
    }
    EXPECT_EQ(delay->size(), 88200);   // the longest division is exactly one bar
}

TEST_F(CrossDelayTest, FourBeatsAtTheBarSizeDelaysByTheWholeBuffer) {
    delay->setLength(0, 1.0f, kSynced);
    delay->setLength(1, 1.0f, kSynced);
    ASSERT_EQ(delay->lengthA(), delay->size());
    delay->setFeedback(1.0f);
    delay->setMix(1.0f);
    step(1.0f, 0.0f);
    // With feedback and mix at 1, the impulse comes back whole on the right after exactly 88200
    // steps and not before.
    for (int t = 1; t < 88200; ++t) ASSERT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.0f)) << t;
    EXPECT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 1.0f));
}

TEST_F(CrossDelayTest, HalvingTheTempoGrowsTheLinesAndDoublesTheLengths) {
    delay->setLength(0, 1.0f, kSynced);
    delay->setLength(1, 0.55f, kSynced);   // division "1": 22050
    delay->setFeedback(0.9f);
    delay->setMix(1.0f);
    Noise noise;
    for (int t = 0; t < 1000; ++t) step(noise.next(), noise.next());

    // setHostTempo reports only a change: 120 is the current tempo, 60 is new.
    EXPECT_FALSE(delay->setHostTempo(120.0));
    EXPECT_TRUE(delay->setHostTempo(60.0));
    EXPECT_TRUE(delay->grow());
    delay->reapplyLengths(kSynced);
    // At 60 bpm a bar is 176400 samples; after growing, the position is 0 and the lines are
    // silent, so the noise written before is never heard.
    EXPECT_EQ(delay->size(), 176400);
    EXPECT_EQ(delay->position(), 0);
    EXPECT_EQ(delay->lengthA(), 176400);
    EXPECT_EQ(delay->lengthB(), 44100);
    for (int t = 0; t < 50000; ++t) ASSERT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.0f));

    // A faster tempo never shrinks the lines.
    EXPECT_TRUE(delay->setHostTempo(240.0));
    // At 240 bpm a bar would be 44100 samples, but the size stays 176400 and only the lengths
    // follow the tempo: four beats now take 44100.
    EXPECT_TRUE(delay->grow());
    delay->reapplyLengths(kSynced);
    EXPECT_EQ(delay->size(), 176400);
    EXPECT_EQ(delay->lengthA(), 44100);
}

TEST_F(CrossDelayTest, HostTempoIsAFloatOfAtLeastOneBpm) {
    // Tempos below one are raised to one and accepted, while negative, NaN, infinite and
    // beyond-float values are refused and leave the last tempo in place.
    EXPECT_TRUE(delay->setHostTempo(0.25));
    EXPECT_EQ(delay->hostTempo(), 1.0f);
    EXPECT_FALSE(delay->setHostTempo(-40.0));
    EXPECT_TRUE(delay->setHostTempo(133.33333333333));
    EXPECT_EQ(delay->hostTempo(), 133.33333f);
    EXPECT_FALSE(delay->setHostTempo(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(delay->setHostTempo(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(delay->setHostTempo(1e300));
    EXPECT_EQ(delay->hostTempo(), 133.33333f);
}

TEST_F(CrossDelayTest, ZeroFeedbackWritesNothingSoOnlyTheDryInputIsHeard) {
    delay->setLength(0, 0.01f, kFree);
    delay->setLength(1, 0.02f, kFree);
    delay->setFeedback(0.0f);
    delay->setMix(1.0f);
    Noise noise;
    for (int t = 0; t < 5000; ++t) {
        const float l = noise.next(), r = noise.next();
        // With feedback 0 the lines get nothing, so even at full mix the output equals the input
        // exactly.
        ASSERT_EQ(step(l, r), std::make_pair(l, r)) << t;
    }
}

TEST_F(CrossDelayTest, EchoesAlternateSidesScaledByFeedbackEachPass) {
    delay->setLength(0, 0.001f, kFree);   // 45 samples
    delay->setLength(1, 0.002f, kFree);   // 89 samples
    // 0.001 x 44100 = 44.1, cut to 44, plus one gives 45; 0.002 gives 88 + 1 = 89.
    const int a = delay->lengthA(), b = delay->lengthB();
    ASSERT_EQ(a, 45);
    ASSERT_EQ(b, 89);
    delay->setFeedback(0.5f);
    delay->setMix(0.25f);
    for (int t = 0; t < 2 * (a + b); ++t) {
        auto [l, r] = step(t == 0 ? 1.0f : 0.0f, 0.0f);
        // Trace of the impulse: right at t = a holds 0.5 x 0.25 = 0.125, back on the left at a + b
        // as 0.5^2 x 0.25 = 0.0625, right again at 2a + b as 0.03125; feedback multiplies each
        // pass and mix scales only what is heard.
        const float expectLeft = t == 0 ? 1.0f : t == a + b ? 0.0625f : 0.0f;
        const float expectRight = t == a ? 0.125f : t == 2 * a + b ? 0.03125f : 0.0f;
        ASSERT_EQ(l, expectLeft) << t;
        ASSERT_EQ(r, expectRight) << t;
    }
}

TEST_F(CrossDelayTest, ZeroMixPassesTheInputWhileTheLinesKeepRunning) {
    delay->setLength(0, 0.01f, kFree);
    delay->setLength(1, 0.01f, kFree);
    delay->setFeedback(0.7f);
    delay->setMix(0.0f);
    Noise noise;
    for (int t = 0; t < 3000; ++t) {
        const float l = noise.next(), r = noise.next();
        ASSERT_EQ(step(l, r), std::make_pair(l, r));
    }
    bool running = false;
    // Line B holds signal although none was heard, so a zero mix silences only the wet output, not
    // what is written.
    for (int32_t i = 0; i < delay->size(); ++i) running |= delay->bufferB()[i] != 0.0f;
    EXPECT_TRUE(running);
}

TEST_F(CrossDelayTest, ClearSilencesTheLinesButKeepsPositionAndLengths) {
    delay->setLength(0, 0.1f, kFree);
    delay->setLength(1, 0.2f, kFree);
    delay->setFeedback(0.9f);
    delay->setMix(1.0f);
    Noise noise;
    for (int t = 0; t < 3000; ++t) step(noise.next(), noise.next());
    const int32_t position = delay->position();
    delay->clear();
    EXPECT_EQ(delay->position(), position);
    // 4411 = 0.1 x 44100 + 1 and 8821 = 0.2 x 44100 + 1.
    EXPECT_EQ(delay->lengthA(), 4411);
    EXPECT_EQ(delay->lengthB(), 8821);
    for (int t = 0; t < 20000; ++t) ASSERT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.0f));
}

// Clearing wipes only the slots written since the lines were last silent:
// whatever ran before (short runs, runs past the end of the lines, lengths
// changed half way), every slot of both lines is silent afterwards.
TEST_F(CrossDelayTest, ClearLeavesNoSlotUnsilencedWhateverRanBefore) {
    // samples run before the length swap and samplesAfterChange after it; 88199 stops one short of
    // the 88200-sample lines, and 100000 runs past their end.
    struct Run { int samples; float lengthA; float lengthB; int samplesAfterChange; };
    const Run runs[] = {
        {0, 0.1f, 0.2f, 0},       {1, 0.1f, 0.2f, 0},    {3000, 0.1f, 0.2f, 0},
        {88199, 0.9f, 0.3f, 0},   {100000, 0.5f, 1.0f, 0}, {2000, 0.05f, 0.6f, 2000},
        {70000, 1.0f, 0.0f, 40000},
    };
    for (const Run& run : runs) {
        ASSERT_TRUE(delay->allocate(44100.0));
        delay->setLength(0, run.lengthA, kFree);
        delay->setLength(1, run.lengthB, kFree);
        delay->setFeedback(0.9f);
        delay->setMix(1.0f);
        Noise noise;
        for (int t = 0; t < run.samples; ++t) step(noise.next(), noise.next());
        // Swapping the two lengths part way makes writes land at offsets from both the old and the
        // new lengths before clear runs.
        delay->setLength(0, run.lengthB, kFree);
        delay->setLength(1, run.lengthA, kFree);
        for (int t = 0; t < run.samplesAfterChange; ++t) step(noise.next(), noise.next());
        delay->clear();
        int loud = 0;
        // Both lines are scanned over their whole size, not only the slots the current lengths
        // reach.
        for (int32_t i = 0; i < delay->size(); ++i) loud += delay->bufferA()[i] != 0.0f || delay->bufferB()[i] != 0.0f;
        EXPECT_EQ(loud, 0) << "after " << run.samples << " + " << run.samplesAfterChange << " samples";
        delay->clear();  // nothing written since: nothing to do, still silent
        for (int t = 0; t < 100; ++t) ASSERT_EQ(step(0.0f, 0.0f), std::make_pair(0.0f, 0.0f));
    }
}

TEST_F(CrossDelayTest, SampleRateChangeRederivesBarAndLengths) {
    delay->setLength(0, 1.0f, kSynced);
    delay->setLength(1, 0.25f, kSynced);   // "1/2"
    EXPECT_TRUE(delay->setSampleRate(48000.0, kSynced));
    // 48000 x 240 = 11520000, a 96000-sample bar at 120 bpm; value 0.25 selects division 2, half a
    // beat, so 96000 / 8 = 12000.
    EXPECT_EQ(delay->barSamples(), 11520000.0f);
    EXPECT_EQ(delay->size(), 96000);
    EXPECT_EQ(delay->lengthA(), 96000);
    EXPECT_EQ(delay->lengthB(), 12000);
    // Back to free mode at the same rate: one second plus one sample.
    delay->reapplyLengths(kFree);
    EXPECT_EQ(delay->lengthA(), 48001);
    // A zero or NaN rate is refused, and the rate stays 48000.
    EXPECT_FALSE(delay->setSampleRate(0.0, kFree));
    EXPECT_FALSE(delay->setSampleRate(std::nan(""), kFree));
    EXPECT_EQ(delay->sampleRate(), 48000.0);
}

// After a fast tempo and a higher rate, one second no longer fits in a bar.
TEST_F(CrossDelayTest, AFreeLengthLongerThanTheLinesGrowsThem) {
    ASSERT_TRUE(delay->setHostTempo(480.0));
    delay->setLength(0, 1.0f, kFree);
    // 480 bpm at 96000 Hz makes a bar of 48000 samples, while one free second plus one sample is
    // 96001.
    delay->setSampleRate(96000.0, kFree);   // a bar is now 48000 samples
    EXPECT_EQ(delay->lengthA(), 96001);
    EXPECT_GE(delay->size(), 96001);
    delay->setFeedback(1.0f);
    delay->setMix(1.0f);
    step(1.0f, 0.0f);
    int heardAt = -1;
    for (int t = 1; t <= 96001 && heardAt < 0; ++t)
        if (step(0.0f, 0.0f).second != 0.0f) heardAt = t;
    // The impulse is heard on the right exactly 96001 steps later, so the grown lines hold the
    // whole length.
    EXPECT_EQ(heardAt, 96001);
}

TEST(CrossDelayUnallocated, PassesTheDryInput) {
    CrossDelay delay;
    float l, r;
    delay.process(0.5f, -0.25f, l, r);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(r, -0.25f);
    // Negative and very high rates are refused, and the size stays 0.
    EXPECT_FALSE(delay.allocate(-44100.0));
    EXPECT_FALSE(delay.allocate(1e9));
    EXPECT_EQ(delay.size(), 0);
}

}  // namespace
}  // namespace morvel
