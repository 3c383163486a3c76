// Whatever a host sends to the parameter setters, the voices must keep every
// table read in range, never hang, and produce finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/voice_engine.h"
#include "engine_test_util.h"
#include "tests/support/noise.h"

namespace morvel {
namespace {

using testsupport::applyTestPatch;

using Setter = void (*)(VoiceEngine&, float);

// Pairs each setter with its name so SCOPED_TRACE can report which parameter was hostile when a
// run fails.
struct NamedSetter {
    const char* name;
    Setter set;
};

// The lambdas capture nothing, so each converts to the plain function pointer Setter; the table
// holds 30 setters, which with 9 hostile values gives 270 runs in the first test.
const NamedSetter kSetters[] = {
    {"ToneOn", [](VoiceEngine& e, float v) { e.setToneOn(v); }},
    {"AttackOn", [](VoiceEngine& e, float v) { e.setAttackOn(v); }},
    {"ToneUnisonDiff", [](VoiceEngine& e, float v) { e.setToneUnisonDiff(v); }},
    {"AttackUnisonDiff", [](VoiceEngine& e, float v) { e.setAttackUnisonDiff(v); }},
    {"ToneUnisonAmp", [](VoiceEngine& e, float v) { e.setToneUnisonAmp(v); }},
    {"AttackUnisonAmp", [](VoiceEngine& e, float v) { e.setAttackUnisonAmp(v); }},
    {"ToneWaveMix", [](VoiceEngine& e, float v) { e.setToneWaveMix(v); }},
    {"AttackWaveMix", [](VoiceEngine& e, float v) { e.setAttackWaveMix(v); }},
    {"AttackFreqMult", [](VoiceEngine& e, float v) { e.setAttackFreqMult(v); }},
    {"NoiseMix", [](VoiceEngine& e, float v) { e.setNoiseMix(v); }},
    {"VibratoRate", [](VoiceEngine& e, float v) { e.setVibratoRate(v); }},
    {"VibratoDepth", [](VoiceEngine& e, float v) { e.setVibratoDepth(v); }},
    {"ToneAmpMax", [](VoiceEngine& e, float v) { e.setToneAmpMax(v); }},
    {"ToneAmpMin", [](VoiceEngine& e, float v) { e.setToneAmpMin(v); }},
    {"AttackAmpMax", [](VoiceEngine& e, float v) { e.setAttackAmpMax(v); }},
    {"AttackAmpMin", [](VoiceEngine& e, float v) { e.setAttackAmpMin(v); }},
    {"ToneAmpDecay", [](VoiceEngine& e, float v) { e.setToneAmpDecay(v); }},
    {"AttackAmpDecay", [](VoiceEngine& e, float v) { e.setAttackAmpDecay(v); }},
    {"ToneCutoffMax", [](VoiceEngine& e, float v) { e.setToneCutoffMax(v); }},
    {"ToneCutoffMin", [](VoiceEngine& e, float v) { e.setToneCutoffMin(v); }},
    {"AttackCutoffMax", [](VoiceEngine& e, float v) { e.setAttackCutoffMax(v); }},
    {"AttackCutoffMin", [](VoiceEngine& e, float v) { e.setAttackCutoffMin(v); }},
    {"ToneCutoffDecay", [](VoiceEngine& e, float v) { e.setToneCutoffDecay(v); }},
    {"AttackCutoffDecay", [](VoiceEngine& e, float v) { e.setAttackCutoffDecay(v); }},
    {"ToneResonance", [](VoiceEngine& e, float v) { e.setToneResonance(v); }},
    {"AttackResonance", [](VoiceEngine& e, float v) { e.setAttackResonance(v); }},
    {"AttackTime", [](VoiceEngine& e, float v) { e.setAttackTime(v); }},
    {"DecayTime", [](VoiceEngine& e, float v) { e.setDecayTime(v); }},
    {"ReleaseTime", [](VoiceEngine& e, float v) { e.setReleaseTime(v); }},
    {"Sustain", [](VoiceEngine& e, float v) { e.setSustain(v); }},
};

// NaN, both infinities, values far outside 0..1 in both directions, the largest finite float and a
// tiny positive value.
const float kHostile[] = {
    std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    -5.0f,
    5.0f,
    1e9f,
    -1e9f,
    std::numeric_limits<float>::max(),
    1e-30f,
};

// Plays low, silent-noise, middle and top notes through attack, retrigger,
// pressure and release, checking every sample and every envelope output.
void playAndCheck(VoiceEngine& e, int samples) {
    const int notes[] = {0, 1, 60, 127};
    e.setAftertouch(true);
    // Aftertouch is switched on before any note so that the later channelPressure call takes
    // effect during the run.
    for (int n : notes) e.noteOn(n, 127);
    int countdown = 0;
    for (int i = 0; i < samples; ++i) {
        // With 2000 samples: note 60 is struck again at sample 500 with velocity 30 while still
        // sounding, pressure arrives at 666 and every note is released at 1000, leaving half the
        // run for release.
        if (i == samples / 4) e.noteOn(60, 30);
        if (i == samples / 3) e.channelPressure(127);
        if (i == samples / 2)
            for (int n : notes) e.noteOff(n);
        e.updateVibrato();
        for (int n : notes) {
            if (!e.active(n)) continue;
            // countdown is 0 on every fourth sample, so the cutoff update runs then, matching
            // renderAll.
            const float s = e.renderVoice(n, countdown == 0);
            ASSERT_TRUE(std::isfinite(s)) << "note " << n << " sample " << i;
            ASSERT_TRUE(std::isfinite(e.toneAmpOut(n)) && std::isfinite(e.attackAmpOut(n)) &&
                        std::isfinite(e.adsrLevel(n)))
                << "note " << n << " sample " << i;
            // Each voice has three oscillators per layer; every phase must stay in [0, 8192). A
            // NaN phase fails ASSERT_GE, since every comparison with NaN is false.
            for (int osc = 0; osc < 3; ++osc) {
                ASSERT_GE(e.tonePhase(n, osc), 0.0f);
                ASSERT_LT(e.tonePhase(n, osc), 8192.0f);
                ASSERT_GE(e.attackPhase(n, osc), 0.0f);
                ASSERT_LT(e.attackPhase(n, osc), 8192.0f);
            }
        }
        // Cycle: at 0 the update runs, countdown is reset to 4 and decremented to 3, then 2, 1 and
        // 0 again, so one update per four samples.
        if (countdown == 0) countdown = 4;
        --countdown;
        e.advanceVibrato();
        // Checked after advanceVibrato, so it is the phase the next sample will start from.
        ASSERT_GE(e.vibratoPhase(), 0.0f);
        ASSERT_LT(e.vibratoPhase(), 8192.0f);
    }
}

// A fresh engine with the test patch for each setter/value pair, so only one parameter is hostile
// at a time.
TEST(HostileValues, AnySingleSetterLeavesTheVoicesFinite) {
    for (const auto& setter : kSetters) {
        for (float value : kHostile) {
            SCOPED_TRACE(testing::Message() << setter.name << " = " << value);
            VoiceEngine e;
            applyTestPatch(e);
            setter.set(e, value);
            playAndCheck(e, 2000);
            // An ASSERT failure inside playAndCheck only leaves that helper; stopping here keeps
            // one failure from being repeated across the remaining runs.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(HostileValues, EverySetterAtOnceLeavesTheVoicesFinite) {
    for (float value : kHostile) {
        SCOPED_TRACE(value);
        VoiceEngine e;
        applyTestPatch(e);
        for (const auto& setter : kSetters) setter.set(e, value);
        e.setToneOn(1.0f);  // keep both layers running so their paths are exercised
        e.setAttackOn(1.0f);
        playAndCheck(e, 4000);
        if (HasFatalFailure()) return;
    }
}

// The fixed seed makes the 60 trials the same on every run, so a failing trial number can be
// replayed.
TEST(HostileValues, MixedHostileAndOrdinaryValuesLeaveTheVoicesFinite) {
    testsupport::Noise noise(12345);
    auto next = [&noise] { return noise.nextBits(); };
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        VoiceEngine e;
        applyTestPatch(e);
        for (const auto& setter : kSetters) {
            // The shift drops the low 8 bits of each draw; r % 3 == 0 makes roughly a third of the
            // setters hostile, and the same r picks which kHostile entry they get.
            const uint32_t r = next() >> 8;
            if (r % 3 == 0) setter.set(e, kHostile[r % (sizeof(kHostile) / sizeof(kHostile[0]))]);
        }
        playAndCheck(e, 1500);
        if (HasFatalFailure()) return;
    }
}

// One engine for all values, so each round of setter calls also starts from the state the previous
// hostile value left.
TEST(HostileValues, DerivedValuesStayUsable) {
    VoiceEngine e;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float value : kHostile) {
        SCOPED_TRACE(value);
        e.setAttackTime(value);
        e.setDecayTime(value);
        e.setReleaseTime(value);
        // Each derived length stays at 24 samples or more, whatever time was set.
        EXPECT_GE(e.attackLength(), 24);
        EXPECT_GE(e.decayLength(), 24);
        EXPECT_GE(e.releaseLength(), 24);
        e.setVibratoRate(value);
        // The vibrato step must be a usable phase step, inside [0, 8192), just as the phase itself
        // is.
        EXPECT_GE(e.vibratoIncrement(), 0.0f);
        EXPECT_LT(e.vibratoIncrement(), 8192.0f);
        // setSustain returns a value, which must be finite for every hostile input.
        EXPECT_TRUE(std::isfinite(e.setSustain(value)));
    }
    EXPECT_EQ(e.setSustain(nan), 0.0f) << "NaN counts as silence";
    e.setVibratoRate(-0.5f);  // a negative rate runs the same sine, wrapped forward
    // The expected step is 8192 minus the step a positive rate of the same size gives, so the
    // negative step is wrapped into [0, 8192).
    EXPECT_NEAR(e.vibratoIncrement(), 8192.0 - 9.985 * (8192.0 / 44100.0), 1e-3);
}

// Voice limits and ring-out lengths at both int32 extremes, at zero and negative; notes 0, 3, ...,
// 126 (43 of them) are held for 200 samples, then released.
TEST(HostileValues, ExtremeVoiceLimitsAndRingOutLengths) {
    for (int32_t limit : {std::numeric_limits<int32_t>::min(), -1, 0, 127, 128, std::numeric_limits<int32_t>::max()}) {
        for (int32_t ringOut : {std::numeric_limits<int32_t>::min(), -1, 0, 5}) {
            SCOPED_TRACE(testing::Message() << limit << " / " << ringOut);
            VoiceEngine e;
            applyTestPatch(e);
            // Release time 0, so every voice is expected to have stopped within the 200 samples
            // rendered after the releases.
            e.setReleaseTime(0.0f);
            e.setVoiceLimit(limit);
            e.setRingOutLength(ringOut);
            for (int n = 0; n < 128; n += 3) e.noteOn(n, 100);
            testsupport::renderAll(e, 200);
            for (int n = 0; n < 128; n += 3) e.noteOff(n);
            const auto out = testsupport::renderAll(e, 200);
            for (float v : out) ASSERT_TRUE(std::isfinite(v));
            // The voice count stays within 0..128 whatever limit was set, including INT32_MIN and
            // INT32_MAX.
            EXPECT_GE(e.voiceCount(), 0);
            EXPECT_LE(e.voiceCount(), 128);
            for (int n = 0; n < 128; ++n) EXPECT_FALSE(e.active(n)) << n;
        }
    }
}

}  // namespace
}  // namespace morvel
