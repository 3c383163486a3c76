/*
 * Tests for the shape and timing of each voice's envelopes, and for how the sample rate feeds into
 * them. The ADSR stage lengths are checked directly; the Envelope fixture then sets every stage
 * time to zero, so each stage becomes its minimum 24-sample ramp and its level can be checked
 * sample by sample. Further tests cover the per-layer amplitude envelopes, which
 * sample-rate-derived values a rate change updates, and the per-note decay factor tables.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/voice_engine.h"
#include "engine_test_util.h"

namespace morvel {
namespace {

using testsupport::applyTestPatch;

// value is the stage time in seconds, rate the sample rate, samples the expected length.
struct LengthCase {
    float value;
    double rate;
    int32_t samples;
};

TEST(AdsrStages, LengthIsTheTimeInWholeSamplesPlus24) {
    // The length is value * rate truncated, plus 24: 0.5 * 44100 = 22050 gives 22074, the fraction
    // of 44100.7 is dropped, and 0.441 samples becomes 0, leaving just 24.
    const LengthCase cases[] = {
        {0.0f, 44100.0, 24},    {1.0f, 44100.0, 44124}, {0.5f, 44100.0, 22074},
        {0.25f, 48000.0, 12024}, {1.0f, 44100.7, 44124}, {0.00001f, 44100.0, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at " << c.rate);
        VoiceEngine e;
        e.setSampleRate(c.rate);
        e.setAttackTime(c.value);
        e.setDecayTime(c.value);
        e.setReleaseTime(c.value);
        EXPECT_EQ(e.attackLength(), c.samples);
        EXPECT_EQ(e.decayLength(), c.samples);
        EXPECT_EQ(e.releaseLength(), c.samples);
    }
}

// Zero stage times make attack, decay and release each 24 samples long; sustain 0.5 and a ring-out
// of 10 give the fixed numbers that the tests below trace.
class Envelope : public ::testing::Test {
protected:
    void SetUp() override {
        applyTestPatch(e);
        e.setAttackTime(0.0f);
        e.setDecayTime(0.0f);
        e.setReleaseTime(0.0f);
        e.setSustain(0.5f);
        e.setRingOutLength(10);
    }
    VoiceEngine e;
};

// The k-th render, counting from 0, leaves the attack at k/24, so the first render still outputs
// 0. The 25th render reaches 1.0 and moves to Decaying.
TEST_F(Envelope, ZeroAttackIsStillA24SampleRamp) {
    e.noteOn(60, 100);
    for (int k = 0; k < 24; ++k) {
        e.renderVoice(60, false);
        EXPECT_EQ(e.state(60), Attacking);
        EXPECT_FLOAT_EQ(e.adsrLevel(60), k / 24.0f) << k;
    }
    e.renderVoice(60, false);
    EXPECT_EQ(e.state(60), Decaying);
    EXPECT_EQ(e.adsrLevel(60), 1.0f);
}

// Decay runs from 1.0 to the sustain level of 0.5 in 24 steps of 0.5/24. The sustain level is then
// read on every render, so a new setSustain takes effect on the next sample.
TEST_F(Envelope, DecayFallsToTheSustainLevelAndHoldsItLive) {
    e.noteOn(60, 100);
    for (int k = 0; k < 24; ++k) e.renderVoice(60, false);
    for (int k = 0; k < 24; ++k) {
        e.renderVoice(60, false);
        EXPECT_EQ(e.state(60), Decaying);
        EXPECT_FLOAT_EQ(e.adsrLevel(60), 1.0f - k * 0.5f / 24.0f) << k;
    }
    e.renderVoice(60, false);
    EXPECT_EQ(e.state(60), Sustaining);
    EXPECT_EQ(e.adsrLevel(60), 0.5f);
    e.setSustain(0.8f);
    e.renderVoice(60, false);
    EXPECT_EQ(e.adsrLevel(60), 0.8f);
}

// The release falls from 0.5 to 0.5/24 over 24 renders, with the engine-wide releaseFraction
// following 1 - k/24. Ten ring-out renders then output 0 while the voice stays active, and the
// 11th ends it. 24 + 10 + 1 is the count used further below.
TEST_F(Envelope, ReleaseFadesLinearlyThenRingsOutThenEnds) {
    e.noteOn(60, 100);
    for (int k = 0; k < 100; ++k) e.renderVoice(60, false);
    e.noteOff(60);
    for (int k = 0; k < 24; ++k) {
        e.renderVoice(60, false);
        ASSERT_EQ(e.state(60), Releasing);
        EXPECT_FLOAT_EQ(e.adsrLevel(60), float(0.5 * (1.0 - k / 24.0))) << k;
        EXPECT_FLOAT_EQ(e.releaseFraction(), float(1.0 - k / 24.0));
    }
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(e.renderVoice(60, false), 0.0f);
        ASSERT_EQ(e.state(60), RingingOut) << k;
        EXPECT_TRUE(e.active(60));
        EXPECT_EQ(e.toneAmpOut(60), 0.0f);
        EXPECT_EQ(e.attackAmpOut(60), 0.0f);
    }
    e.renderVoice(60, false);
    EXPECT_EQ(e.state(60), Finished);
    EXPECT_FALSE(e.active(60));
    EXPECT_EQ(e.voiceCount(), 0);
}

// setSustain returns the stored value; anything below 1e-24 is stored as 0. A silent sustain keeps
// the voice sounding until a note-off.
TEST_F(Envelope, ZeroSustainKeepsTheVoiceActiveUntilReleased) {
    EXPECT_EQ(e.setSustain(0.0f), 0.0f);
    EXPECT_EQ(e.setSustain(1e-25f), 0.0f) << "values below 1e-24 count as silence";
    e.noteOn(60, 100);
    testsupport::renderAll(e, 20000);
    EXPECT_EQ(e.state(60), Sustaining);
    EXPECT_EQ(e.adsrLevel(60), 0.0f);
    EXPECT_TRUE(e.active(60));
    e.noteOff(60);
    testsupport::renderAll(e, 24 + 10 + 1);
    EXPECT_FALSE(e.active(60));
}

// The onset ramps the tone amplitude in steps of 1/24 over the first 23 renders. After that it
// must fall on every sample while staying above Amp Min, and within 5000 samples drop below 0.925,
// which is nine tenths of the way from 0.25 to 1.0.
TEST_F(Envelope, LayerEnvelopeOnsetRisesToAmpMaxThenDecaysTowardAmpMin) {
    e.setToneAmpMax(1.0f);
    e.setToneAmpMin(0.25f);
    e.setToneAmpDecay(1.0f);
    e.noteOn(60, 100);
    for (int k = 1; k <= 23; ++k) {
        e.renderVoice(60, false);
        EXPECT_FLOAT_EQ(e.toneAmpOut(60), k / 24.0f) << k;
    }
    float previous = 2.0f;
    for (int k = 0; k < 5000; ++k) {
        e.renderVoice(60, false);
        EXPECT_LT(e.toneAmpOut(60), previous);
        EXPECT_GT(e.toneAmpOut(60), 0.25f);
        previous = e.toneAmpOut(60);
    }
    EXPECT_LT(previous, 0.25f + 0.75f * 0.9f) << "it really decays";
}

// Release scales the layer amplitudes down on its own schedule: after 12 renders both are at 1 -
// 11/24 of their held values, 1.0 and 0.8.
TEST_F(Envelope, ReleaseFadesTheLayerEnvelopesWhateverTheAdsrLevel) {
    e.setToneAmpDecay(0.0f);  // no decay: the envelope holds Amp Max + Amp Min - Amp Min
    e.setAttackAmpDecay(0.0f);
    e.noteOn(60, 100);
    for (int k = 0; k < 100; ++k) e.renderVoice(60, false);
    EXPECT_FLOAT_EQ(e.toneAmpOut(60), 1.0f);
    e.noteOff(60);
    for (int k = 0; k < 12; ++k) e.renderVoice(60, false);
    EXPECT_FLOAT_EQ(e.toneAmpOut(60), 1.0f * (1.0f - 11 / 24.0f));
    EXPECT_FLOAT_EQ(e.attackAmpOut(60), 0.8f * (1.0f - 11 / 24.0f));
}

// A retrigger starts the onset from the current 0.5 towards the new maximum, so the step is (1.0 -
// 0.5) / 24 rather than 1/24.
TEST_F(Envelope, RetriggeredLayerEnvelopeStartsFromWhereItWas) {
    e.setToneAmpMax(0.5f);
    e.setToneAmpMin(0.0f);
    e.setToneAmpDecay(0.0f);
    e.noteOn(60, 100);
    for (int k = 0; k < 100; ++k) e.renderVoice(60, false);
    ASSERT_FLOAT_EQ(e.toneAmpOut(60), 0.5f);
    e.setToneAmpMax(1.0f);
    e.noteOn(60, 100);
    e.renderVoice(60, false);
    EXPECT_FLOAT_EQ(e.toneAmpOut(60), 0.5f + 0.5f / 24.0f);
}

// A rate change recomputes phasePerHz (8192/rate) and the stage lengths at once, but decay factors
// and the vibrato increment change only when their setters run again. Re-applying vibrato rate
// 1.0, which is stored as 20 Hz, gives 20 * 8192 / 96000.
TEST(SampleRate, ChangeRederivesStageLengthsOnly) {
    VoiceEngine e;
    e.setAttackTime(1.0f);
    e.setDecayTime(0.5f);
    e.setReleaseTime(0.25f);
    e.setToneAmpDecay(1.0f);
    e.setVibratoRate(1.0f);
    const float decayFactor = e.toneAmpDecayFactor(100);
    const float vibratoIncrement = e.vibratoIncrement();

    e.setSampleRate(96000.0);
    EXPECT_EQ(e.sampleRate(), 96000.0);
    EXPECT_EQ(e.phasePerHz(), float(8192.0 / 96000.0));
    EXPECT_EQ(e.attackLength(), 96024);
    EXPECT_EQ(e.decayLength(), 48024);
    EXPECT_EQ(e.releaseLength(), 24024);
    EXPECT_EQ(e.toneAmpDecayFactor(100), decayFactor);
    EXPECT_EQ(e.vibratoIncrement(), vibratoIncrement);

    e.setVibratoRate(1.0f);  // the effect re-applies it after a rate change
    EXPECT_FLOAT_EQ(e.vibratoIncrement(), 20.0f * 8192.0f / 96000.0f);
    EXPECT_EQ(e.vibratoRate(), 20.0f) << "the rate in Hz stays";
}

// Zero, negative, sub-hertz, NaN and infinite rates are all rejected, leaving the 44100 default
// and its phasePerHz.
TEST(SampleRate, NonsenseRatesAreIgnored) {
    VoiceEngine e;
    for (double rate : {0.0, -44100.0, 0.5, std::nan(""), HUGE_VAL}) e.setSampleRate(rate);
    EXPECT_EQ(e.sampleRate(), 44100.0);
    EXPECT_EQ(e.phasePerHz(), float(8192.0 / 44100.0));
}

// Per-second decay is the log of the factor times the number of steps per second. Amplitude steps
// every sample, 48000 against 96000; cutoff steps every fourth sample, so 12000 against 24000.
TEST(DecayTables, DecayPerSecondIsTheSameAtEverySampleRate) {
    VoiceEngine at48;
    at48.setSampleRate(48000.0);
    VoiceEngine at96;
    at96.setSampleRate(96000.0);
    for (VoiceEngine* e : {&at48, &at96}) {
        e->setToneAmpDecay(0.7f);
        e->setAttackCutoffDecay(0.7f);
    }
    for (int note : {0, 64, 127}) {
        // Over one second: 48000 steps of one against 96000 of the other.
        EXPECT_NEAR(48000.0 * std::log(at48.toneAmpDecayFactor(note)),
                    96000.0 * std::log(at96.toneAmpDecayFactor(note)), 0.05)
            << note;
        // Cutoff factors step every fourth sample.
        EXPECT_NEAR(12000.0 * std::log(at48.attackCutoffDecayFactor(note)),
                    24000.0 * std::log(at96.attackCutoffDecayFactor(note)), 0.05)
            << note;
    }
}

// Factors must shrink as the note rises: strictly for three tables, while the tone cutoff table
// only may not rise. A decay setting of 0 gives exactly 1.0, no decay, for every note.
TEST(DecayTables, HigherNotesDecayFaster) {
    VoiceEngine e;
    e.setToneAmpDecay(0.5f);
    e.setAttackAmpDecay(0.5f);
    e.setToneCutoffDecay(0.5f);
    e.setAttackCutoffDecay(0.5f);
    for (int n = 1; n < 128; ++n) {
        EXPECT_LT(e.toneAmpDecayFactor(n), e.toneAmpDecayFactor(n - 1)) << n;
        EXPECT_LT(e.attackAmpDecayFactor(n), e.attackAmpDecayFactor(n - 1)) << n;
        EXPECT_LE(e.toneCutoffDecayFactor(n), e.toneCutoffDecayFactor(n - 1)) << n;
        EXPECT_LT(e.attackCutoffDecayFactor(n), e.attackCutoffDecayFactor(n - 1)) << n;
    }
    // The attack layer's amplitude decays four times as steeply per step.
    EXPECT_NEAR(std::log(e.attackAmpDecayFactor(90)) / std::log(e.toneAmpDecayFactor(90)), 4.0, 0.02);
    e.setToneAmpDecay(0.0f);
    for (int n = 0; n < 128; ++n) EXPECT_EQ(e.toneAmpDecayFactor(n), 1.0f);
}

}  // namespace
}  // namespace morvel
