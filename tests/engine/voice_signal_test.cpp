/*
 * Drives VoiceEngine through its setters, noteOn/noteOff and rendering, and checks the signal
 * path: note frequencies, noise, wavetable choice, unison, vibrato and the per-voice filters. Most
 * tests build a fresh engine, apply the shared test patch, change one setting and render with
 * renderAll, so each expectation rests on that patch's other values. Some tests step one voice by
 * hand in the order updateVibrato, renderVoice, advanceVibrato, then read phases and filter states
 * through accessors. The two rms helpers reduce one render, or the gap between two, to a single
 * number.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/voice_engine.h"
#include "engine_test_util.h"

namespace morvel {
namespace {

using testsupport::applyTestPatch;
using testsupport::renderAll;

// Mean of squares in double over the whole buffer; every caller here passes a nonempty render, so
// the division by size is defined.
double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += double(v) * v;
    return std::sqrt(sum / x.size());
}

// Walks a's length and indexes b with it, so b must be at least as long; callers compare renders
// of equal length, and the result is 0 only for sample-identical buffers.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / a.size());
}

// Note 0 is the float of 8.1758 Hz, each step multiplies by the twelfth root of two, so note 69
// lands on 440 Hz and note 127 on 8.1758 * 2^(127/12) ≈ 12543.85 Hz.
TEST(NoteFrequencies, FormAGeometricSeriesFromC) {
    VoiceEngine e;
    const float* f = e.noteFrequency();
    EXPECT_EQ(f[0], float(8.175798915636872));
    EXPECT_NEAR(f[69], 440.0, 0.001);
    EXPECT_NEAR(f[127], 12543.85, 0.01);
    for (int n = 1; n < 128; ++n) EXPECT_NEAR(f[n] / f[n - 1], 1.059463094359, 1e-6) << n;
    // A tone of f Hz advances f * 8192 / 44100 table entries per sample; 440 Hz gives about 81.73.
    EXPECT_EQ(e.phasePerHz(), float(8192.0 / 44100.0));
}

// The same four-note chord with noise off at velocity 127 and 40; 127/40 is about 3.2, and the
// louder render must carry more than twice the quieter one's RMS.
TEST(VoiceSignal, PatchSoundsAndVelocitySetsTheLevel) {
    std::vector<float> out[2];
    const int velocities[2] = {127, 40};
    for (int i = 0; i < 2; ++i) {
        VoiceEngine e;
        applyTestPatch(e);
        e.setNoiseMix(0.0f);
        for (int n : {48, 55, 60, 64}) e.noteOn(n, velocities[i]);
        out[i] = renderAll(e, 8000);
        // A NaN or infinity from any table or filter read would fail here before the RMS
        // comparison hides it.
        for (float v : out[i]) ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_GT(rms(out[0]), 0.01);
    EXPECT_GT(rms(out[0]), 2.0 * rms(out[1]));
}

TEST(VoiceSignal, SilentLayersStillRunTheStagesAndTheVoiceEnds) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setToneOn(0.0f);
    e.setAttackOn(0.0f);
    e.setRingOutLength(50);
    e.noteOn(60, 100);
    const auto held = renderAll(e, 3000);
    EXPECT_EQ(e.state(60), Sustaining);
    EXPECT_FLOAT_EQ(e.adsrLevel(60), 0.6f);
    e.noteOff(60);
    const auto released = renderAll(e, 3000);
    for (float v : held) ASSERT_EQ(v, 0.0f);
    for (float v : released) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(e.state(60), Finished);
    EXPECT_FALSE(e.active(60));
    EXPECT_EQ(e.tonePhase(60, 0), 0.0f) << "a silent layer's oscillators stand still";
}

// Renders one attack-layer-only note with the given noise mix.
std::vector<float> attackNote(int note, float noiseMix, uint32_t* noiseState = nullptr) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setToneOn(0.0f);
    e.setNoiseMix(noiseMix);
    e.noteOn(note, 100);
    auto out = renderAll(e, 3000);
    // The generator state after rendering shows whether noise was drawn at all; a fresh generator
    // starts from state 1.
    if (noiseState) *noiseState = e.noiseState();
    return out;
}

TEST(Noise, GrowsWithTheNoteNumberAndNoteOneCarriesNone) {
    uint32_t clean = 0, noisy = 0;
    const auto note1Clean = attackNote(1, 0.0f, &clean);
    const auto note1Noisy = attackNote(1, 0.8f, &noisy);
    EXPECT_EQ(note1Clean, note1Noisy);
    EXPECT_EQ(clean, 1u) << "without noise the generator is not advanced";
    EXPECT_NE(noisy, 1u) << "the generator runs even when the note scales it to nothing";

    const double note0 = rmsDifference(attackNote(0, 0.0f), attackNote(0, 0.8f));
    const double note127 = rmsDifference(attackNote(127, 0.0f), attackNote(127, 0.8f));
    EXPECT_GT(note0, 0.0);
    EXPECT_GT(note127, 10.0 * note0);
}

TEST(NoiseGenerator, FollowsTheLinearCongruentialRule) {
    NoiseGenerator g;
    uint32_t state = 1;
    for (int i = 0; i < 1000; ++i) {
        // state = state * 214013 + 2531011 modulo 2^32, and the output is bits 16 to 30, so values
        // fall in 0..32767.
        state = uint32_t(uint64_t(state) * 214013u + 2531011u);
        ASSERT_EQ(g.next(), int32_t((state >> 16) & 0x7FFF)) << i;
    }
    NoiseGenerator fresh;
    // From state 1: 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41.
    EXPECT_EQ(fresh.next(), 41) << "the first value from state 1";
}

// The highest attack pitch reads table 0, the sine; note 127's tone layer reads table 1; both
// layers of note 0 read table 39. Vibrato depth 0 keeps the chosen tables from depending on where
// the vibrato cycle stands.
TEST(TableChoice, HighestNotesReadThePureSine) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setAttackFreqMult(1.0f);  // attack layer four times the note frequency
    e.setVibratoDepth(0.0f);
    for (int n : {0, 127}) e.noteOn(n, 100);
    EXPECT_EQ(e.attackTableNumber(127), 0);
    EXPECT_EQ(e.toneTableNumber(127), 1);
    EXPECT_EQ(e.toneTableNumber(0), 39);
    EXPECT_EQ(e.attackTableNumber(0), 39);
}

TEST(TableChoice, OnTheSineTableTheWaveMixMakesNoDifference) {
    // Table 0 of both families is the same sine, so the family blend cannot
    // matter there; lower down it must.
    auto render = [](int note, float waveMix) {
        VoiceEngine e;
        applyTestPatch(e);
        e.setToneOn(0.0f);
        e.setNoiseMix(0.0f);
        e.setAttackFreqMult(1.0f);
        e.setAttackWaveMix(waveMix);
        e.noteOn(note, 100);
        return renderAll(e, 2000);
    };
    // At note 127 the attack layer reads table 0, which both families share, so the blend must
    // give bit-identical output; at note 60 a richer table is read and the blend must change it.
    EXPECT_EQ(render(127, 0.0f), render(127, 1.0f));
    EXPECT_GT(rmsDifference(render(60, 0.0f), render(60, 1.0f)), 1e-4);
}

// A unison difference of 0 still leaves the up factor just above 1 and the down factor just below
// it, pinned bit for bit, and the attack layer uses the same pair.
TEST(Unison, ZeroDiffStillDetunesSlightly) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setToneUnisonDiff(0.0f);
    e.setAttackUnisonDiff(0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(e.toneUnisonUp()), 0x3F80006Du);
    EXPECT_EQ(std::bit_cast<uint32_t>(e.toneUnisonDown()), 0x3F7FFEB0u);
    EXPECT_EQ(e.attackUnisonUp(), e.toneUnisonUp());
    EXPECT_EQ(e.attackUnisonDown(), e.toneUnisonDown());

    e.setAttackOn(0.0f);
    e.noteOn(60, 100);
    // Phases start at zero on a fresh engine, so one rendered sample leaves oscillator 0 at the
    // base increment and oscillators 1 and 2 at that increment times the up and down factors.
    e.renderVoice(60, false);
    const double i1 = e.toneBaseIncrement(60);
    EXPECT_EQ(e.tonePhase(60, 0), float(i1));
    EXPECT_EQ(e.tonePhase(60, 1), float(i1 * e.toneUnisonUp()));
    EXPECT_EQ(e.tonePhase(60, 2), float(i1 * e.toneUnisonDown()));
    EXPECT_GT(e.tonePhase(60, 1), e.tonePhase(60, 0));
    EXPECT_LT(e.tonePhase(60, 2), e.tonePhase(60, 0));
}

// The expected attack phase is rebuilt here by adding the undisturbed step each sample; at depth 0
// it must match bit for bit over 5000 samples, while depth 0.4 must drift away at some sample.
TEST(Vibrato, ZeroDepthLeavesTheAttackPitchExact) {
    for (float depth : {0.0f, 0.4f}) {
        VoiceEngine e;
        applyTestPatch(e);
        e.setToneOn(0.0f);
        e.setVibratoDepth(depth);
        e.noteOn(60, 100);
        // The step is built in double, and the sum is rounded to float each sample, so the engine
        // must do the same arithmetic in the same order to stay exact.
        const double step = double(e.attackBaseIncrement(60)) * e.attackFreqFactor() * e.pitchBendFactor();
        float expected = e.attackPhase(60, 0);
        bool exact = true;
        for (int i = 0; i < 5000; ++i) {
            e.updateVibrato();
            e.renderVoice(60, i % 4 == 0);
            e.advanceVibrato();
            expected = float(expected + step);
            // One subtraction per sample wraps the phase into one period of 8192 entries, which
            // holds while the step stays below 8192.
            if (expected >= 8192.0f) expected -= 8192.0f;
            exact = exact && e.attackPhase(60, 0) == expected;
        }
        EXPECT_EQ(exact, depth == 0.0f) << depth;
    }
}

struct VibratoRateCase {
    float value;
    double sampleRate;
    float increment;
};

// The cases fit a linear map of the 0..1 value onto 0.01..20 Hz, turned into table steps at the
// given rate and wrapped into one period. At rate 10, 20 Hz gives 20 * 819.2 = 16384, exactly two
// periods, so the increment is 0. The value 0.5 gives 10.005 Hz, and 10.005 * 819.2 = 8196.096, so
// the increment is 4.096.
TEST(Vibrato, IncrementIsTheRateInTableStepsWithinOnePeriod) {
    const VibratoRateCase cases[] = {
        {1.0f, 44100.0, 20.0f * float(8192.0 / 44100.0)},  // 20 Hz, about 3.7152
        {0.0f, 44100.0, float(0.01 * float(8192.0 / 44100.0))},
        {1.0f, 10.0, 0.0f},                                 // exactly two periods per sample
        {0.5f, 10.0, float(float(10.005) * 819.2f) - 8192.0f},
    };
    for (const auto& c : cases) {
        VoiceEngine e;
        e.setSampleRate(c.sampleRate);
        e.setVibratoRate(c.value);
        EXPECT_NEAR(e.vibratoIncrement(), c.increment, 1e-3) << c.value << " at " << c.sampleRate;
    }
    // With no sample rate set the engine gives 20 Hz * 8192 / 44100 ≈ 3.7152, so its default rate
    // is 44100.
    VoiceEngine e;
    e.setVibratoRate(1.0f);
    EXPECT_NEAR(e.vibratoIncrement(), 3.7152, 1e-4);
}

TEST(Vibrato, ValueFollowsTheSineTableAndStopsAtZeroDepth) {
    VoiceEngine e;
    e.setVibratoRate(0.5f);
    e.setVibratoDepth(1.0f);
    const float* sine = WavetableBank::instance().sine();
    for (int i = 0; i < 3000; ++i) {
        e.updateVibrato();
        // At depth 1 the vibrato value is the sine entry at the truncated phase times 0.025, and
        // the phase stays in [0, 8192).
        ASSERT_FLOAT_EQ(e.vibratoValue(), sine[int(e.vibratoPhase())] * 0.025f);
        e.advanceVibrato();
        ASSERT_GE(e.vibratoPhase(), 0.0f);
        ASSERT_LT(e.vibratoPhase(), 8192.0f);
    }
    // Once depth is 0, advanceVibrato leaves the phase where it was and the value reads exactly 0.
    e.setVibratoDepth(0.0f);
    const float frozen = e.vibratoPhase();
    e.updateVibrato();
    e.advanceVibrato();
    EXPECT_EQ(e.vibratoValue(), 0.0f);
    EXPECT_EQ(e.vibratoPhase(), frozen);
}

// renderAll counts down through the shared counter; a cutoff may change only on a sample that
// starts with the counter at 0, which happens on every fourth sample from the first. That gives
// 100 updates in 400 samples, and at least 90 must move a decaying cutoff.
TEST(FilterUpdate, CutoffMovesOnlyOnEveryFourthSample) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setToneCutoffDecay(1.0f);
    e.noteOn(100, 127);
    int countdown = 0;
    int changes = 0;
    for (int i = 0; i < 400; ++i) {
        const float before = e.toneFilter(100).cutoff;
        const bool due = countdown == 0;
        renderAll(e, 1, &countdown);
        const bool changed = e.toneFilter(100).cutoff != before;
        ASSERT_TRUE(due || !changed) << i;
        EXPECT_EQ(due, i % 4 == 0);
        changes += changed;
    }
    EXPECT_GE(changes, 90) << "a decaying cutoff moves on (nearly) every update";
}

// Maximum and minimum cutoff at note 127 would reach half the rate; after one updating sample the
// cutoff is held at 0.4999.
TEST(FilterUpdate, CutoffIsHeldBelowHalfTheSampleRate) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setToneCutoffMax(1.0f);
    e.setToneCutoffMin(1.0f);
    e.noteOn(127, 127);
    e.renderVoice(127, true);
    EXPECT_EQ(e.toneFilter(127).cutoff, 0.4999f);
}

// With release and ring-out both 0 the voice is inactive within 30 samples of noteOff, while its
// tone filter still holds nonzero state.
TEST(FreshStart, ClearsTheFiltersButLetsThePhasesRunOn) {
    VoiceEngine e;
    applyTestPatch(e);
    e.setRingOutLength(0);
    e.setReleaseTime(0.0f);
    e.noteOn(60, 100);
    renderAll(e, 500);
    e.noteOff(60);
    renderAll(e, 30);
    ASSERT_FALSE(e.active(60));
    const float phase = e.tonePhase(60, 1);
    ASSERT_NE(e.toneFilter(60).s1, 0.0f);
    // A new noteOn on that note keeps the oscillator phase where it stopped but zeroes all four
    // states of both filters.
    EXPECT_TRUE(e.noteOn(60, 100));
    EXPECT_EQ(e.tonePhase(60, 1), phase);
    for (const VoiceFilter& f : {e.toneFilter(60), e.attackFilter(60)}) {
        EXPECT_EQ(f.s1, 0.0f);
        EXPECT_EQ(f.s2, 0.0f);
        EXPECT_EQ(f.s3, 0.0f);
        EXPECT_EQ(f.s4, 0.0f);
    }
}

TEST(Resume, ClearFilterStatesSilencesEveryFilter) {
    VoiceEngine e;
    applyTestPatch(e);
    for (int n : {30, 60, 90}) e.noteOn(n, 100);
    renderAll(e, 200);
    // Zeroes both filters of every voice, so all three sounding notes are silent inside.
    e.clearFilterStates();
    for (int n : {30, 60, 90}) {
        EXPECT_EQ(e.toneFilter(n).s1, 0.0f);
        EXPECT_EQ(e.toneFilter(n).s4, 0.0f);
        EXPECT_EQ(e.attackFilter(n).s2, 0.0f);
        EXPECT_EQ(e.attackFilter(n).s3, 0.0f);
    }
}

// Resonance 1 maps to q 2.5 and resonance 0 to q 0.1, for all 128 notes at once; alpha scales with
// 1/q, so the tone filter's alpha becomes 0.82 / 2.5 ≈ 0.328 of its value at the patch's q.
TEST(Resonance, AppliesToEveryFilterOfItsLayerAtOnce) {
    VoiceEngine e;
    applyTestPatch(e);  // tone q 0.82
    e.noteOn(60, 100);
    e.renderVoice(60, true);
    const float alphaBefore = e.toneFilter(60).alpha;
    ASSERT_GT(alphaBefore, 0.0f);
    e.setToneResonance(1.0f);
    e.setAttackResonance(0.0f);
    // No sample rendered: the coefficients follow the new q immediately.
    EXPECT_NEAR(e.toneFilter(60).alpha, alphaBefore * 0.82 / 2.5, 1e-6 * alphaBefore);
    for (int n = 0; n < 128; ++n) {
        EXPECT_FLOAT_EQ(e.toneFilter(n).q, 2.5f);
        EXPECT_FLOAT_EQ(e.attackFilter(n).q, 0.1f);
    }
}

}  // namespace
}  // namespace morvel
