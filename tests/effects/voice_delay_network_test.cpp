/*
 * Checks a bank of delay networks, one for each note from 0 to 127, where each network holds eight
 * lines that are one period of its note long. The lines form four stages of a P and a Q line. Two
 * delay controls set their tap offsets, and two feedback controls times fixed stage constants set
 * their gains. The fixture allocates the bank at 44100 Hz from the equal-tempered table, and
 * prepareTwin sets two banks alike for comparisons. Tests check the derived lengths and offsets,
 * the impulse paths and quick-release scaling. They also check that runs, multi-voice runs and the
 * AVX2 path match single steps bit for bit, and how reallocation, clearing and failed allocation
 * behave.
 */
#include "effects/voice_delay_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/simd_path.h"
#include "tests/effects/test_signal.h"

namespace morvel {
namespace {

using testsupport::Noise;
using testsupport::noteFrequencies;

// One of two banks a test holds to the same bytes: networks for `rate` with
// the given delays and fixed, strong feedbacks.
bool prepareTwin(VoiceDelayNetworkBank& bank, double rate, float delay1, float delay2, const float* frequencies) {
    // The function returns before touching any setting if allocation fails, so callers can ASSERT
    // on the result.
    if (!bank.allocateNetworks(rate, frequencies)) return false;
    bank.setNetworkDelay(1, delay1);
    bank.setNetworkDelay(2, delay2);
    // Feedbacks near 1 keep the lines loud through long runs, so any difference between the twin
    // banks has sound to show up in.
    bank.setNetworkFeedback(1, 0.97f);
    bank.setNetworkFeedback(2, 0.9f);
    return true;
}

// Lines as VoiceDelayNetwork::lineSample / tapOffsets number them.
enum Line { P1, Q1, P2, Q2, P3, Q3, P4, Q4 };

class DelayNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        bank = std::make_unique<VoiceDelayNetworkBank>();
        // An ASSERT in SetUp ends the test early if the bank cannot be allocated.
        ASSERT_TRUE(bank->allocateNetworks(44100.0, freqs.data()));
    }
    // Runs one sample with a steady envelope.
    std::pair<float, float> step(int note, float x, float tone = 1.0f, float attack = 1.0f,
                                 bool quick = false) {
        float l = 0, r = 0;
        bank->process(note, x, tone, attack, quick, l, r);
        return {l, r};
    }
    std::array<float, 128> freqs = noteFrequencies();
    std::unique_ptr<VoiceDelayNetworkBank> bank;
};

TEST_F(DelayNetworkTest, LinesAreOnePeriodOfTheNoteLong) {
    struct Case { int note; int32_t length; };
    // Lengths are the rate over the note frequency, truncated. Note 69 is 440 Hz: 44100 / 440 =
    // 100.2 gives 100. Note 60 gives 168.6, which becomes 168, and note 127 gives 3.5, which
    // becomes 3.
    for (Case c : {Case{0, 5393}, Case{60, 168}, Case{69, 100}, Case{127, 3}}) {
        SCOPED_TRACE(c.note);
        const VoiceDelayNetwork& net = bank->network(c.note);
        EXPECT_EQ(net.length, c.length);
        EXPECT_EQ(net.position, 0);
        for (float* stage : net.stages) ASSERT_NE(stage, nullptr);
    }
}

TEST_F(DelayNetworkTest, ZeroDelaysGiveOneSampleTapsAndTwoSampleRingOut) {
    bank->setNetworkDelay(1, 0.0f);
    bank->setNetworkDelay(2, 0.0f);
    // A delay of 0 still gives an offset of 1, because the offset adds one after truncation.
    for (int n = 0; n < VoiceDelayNetworkBank::kVoices; ++n)
        for (int32_t offset : bank->network(n).tapOffsets) ASSERT_EQ(offset, 1) << "note " << n;
    // Ring-out is the longer first-tap offset plus one: 1 + 1 = 2.
    EXPECT_EQ(bank->ringOutLength(), 2);
    EXPECT_EQ(bank->ringOutLengthFloat(), 2.0f);
}

TEST_F(DelayNetworkTest, FullDelayReachesTheWholeLineAndLaterStagesShrinkByTapRatio) {
    bank->setNetworkDelay(1, 1.0f);
    bank->setNetworkDelay(2, 0.0f);
    const VoiceDelayNetwork& low = bank->network(0);
    // (N - 1) x 0.995^(k-1), truncated, plus one; N = 5393.
    EXPECT_EQ(low.tapOffsets[P1], 5393);
    EXPECT_EQ(low.tapOffsets[P2], 5366);   // 5392 x 0.995     = 5365.04
    EXPECT_EQ(low.tapOffsets[P3], 5339);   // 5392 x 0.990025  = 5338.21
    EXPECT_EQ(low.tapOffsets[P4], 5312);   // 5392 x 0.98507.. = 5311.5
    // Delay 2 is 0, so Q1 stays at offset 1 and the ring-out follows P1: 5393 + 1 = 5394.
    EXPECT_EQ(low.tapOffsets[Q1], 1);
    EXPECT_EQ(bank->ringOutLength(), 5394);
    // Note 127's lines are 3 long: (3 - 1) x 1.0, plus one, gives 3.
    EXPECT_EQ(bank->network(127).tapOffsets[P1], 3);
}

TEST_F(DelayNetworkTest, RingOutFollowsTheLongerOfTheTwoFirstTaps) {
    bank->setNetworkDelay(1, 0.2f);
    bank->setNetworkDelay(2, 0.6f);
    // 5392 x 0.6 = 3235.2 -> offset 3236.
    EXPECT_EQ(bank->network(0).tapOffsets[Q1], 3236);
    // Q1 is now the longer first tap, so the ring-out is 3236 + 1.
    EXPECT_EQ(bank->ringOutLength(), 3237);
    bank->setNetworkDelay(2, 0.0f);
    // 5392 x 0.2 = 1078.4 -> offset 1079.
    EXPECT_EQ(bank->ringOutLength(), 1080);
    // delayValue returns the stored control value, not a tap offset.
    EXPECT_EQ(bank->delayValue(1), 0.2f);
    EXPECT_EQ(bank->delayValue(2), 0.0f);
}

TEST_F(DelayNetworkTest, FeedbackGainsUseTheStageConstantsInOrder) {
    bank->setNetworkFeedback(1, 0.5f);
    bank->setNetworkFeedback(2, 1.0f);
    // Each gain is a feedback control times its stage constant. P lines use feedback 1 and Q lines
    // use feedback 2.
    const float* g = bank->network(42).feedbackGains;
    // 0.5 x 0.98. Stage 2's constant is 0.96, giving 0.48 on the next line.
    EXPECT_FLOAT_EQ(g[P1], 0.49f);
    EXPECT_FLOAT_EQ(g[P2], 0.48f);
    EXPECT_FLOAT_EQ(g[P3], 0.485f);   // stage 3 is 0.97, stage 4 0.95
    EXPECT_FLOAT_EQ(g[P4], 0.475f);
    EXPECT_FLOAT_EQ(g[Q1], 0.98f);
    EXPECT_FLOAT_EQ(g[Q4], 0.95f);
    EXPECT_EQ(bank->feedbackValue(1), 0.5f);
}

// With no feedback each side is a chain of four plain delays: left through
// Q1, P2, Q3, P4 and right through P1, Q2, P3, Q4, scaled once by W.
TEST_F(DelayNetworkTest, WithoutFeedbackAnImpulseComesOutOnceOnEachSide) {
    struct Case { int note; float d1, d2; };
    const Case cases[] = {{69, 0.3f, 0.7f}, {69, 1.0f, 0.0f}, {60, 0.5f, 1.0f}, {127, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "note " << c.note << " d1 " << c.d1 << " d2 " << c.d2);
        // A new bank for each case keeps earlier cases' samples out of the lines.
        SetUp();
        bank->setNetworkDelay(1, c.d1);
        bank->setNetworkDelay(2, c.d2);
        bank->setNetworkFeedback(1, 0.0f);
        bank->setNetworkFeedback(2, 0.0f);
        const int32_t* off = bank->network(c.note).tapOffsets;
        // Each side's impulse arrives after the sum of its four stage offsets.
        const int leftDelay = off[Q1] + off[P2] + off[Q3] + off[P4];
        const int rightDelay = off[P1] + off[Q2] + off[P3] + off[Q4];
        const float tone = 0.6f, attack = 0.2f;
        const float w = 0.4f;
        // 680 samples outlast every chain here. Note 60 has the longest lines, and its four
        // offsets of at most 168 sum to no more than 672.
        for (int t = 0; t < 4 * 170; ++t) {
            auto [l, r] = step(c.note, t == 0 ? 1.0f : 0.0f, tone, attack);
            ASSERT_FLOAT_EQ(l, t == leftDelay ? w : 0.0f) << "t " << t;
            ASSERT_FLOAT_EQ(r, t == rightDelay ? w : 0.0f) << "t " << t;
        }
    }
}

TEST_F(DelayNetworkTest, QuickReleaseScalesTheOutputByTheStageFourEnvelope) {
    // Both banks get the same settings and input, and only the second gets quick release, for 24
    // samples from sample 1500.
    VoiceDelayNetworkBank other;
    ASSERT_TRUE(other.allocateNetworks(44100.0, freqs.data()));
    for (VoiceDelayNetworkBank* b : {bank.get(), &other}) {
        b->setNetworkDelay(1, 0.37f);
        b->setNetworkDelay(2, 0.81f);
        b->setNetworkFeedback(1, 0.9f);
        b->setNetworkFeedback(2, 0.7f);
    }
    Noise noise;
    int scaled = 0;
    for (int t = 0; t < 2000; ++t) {
        const float x = noise.next();
        const float tone = 0.5f + 0.25f * noise.next(), attack = 0.3f;
        const bool quick = t >= 1500 && t < 1524;
        float l1, r1, l2, r2;
        bank->process(60, x, tone, attack, false, l1, r1);
        other.process(60, x, tone, attack, quick, l2, r2);
        // The two banks must agree on stageScale after each step, so quick release scales the
        // output without moving that state.
        const float w = other.stageScale();
        ASSERT_EQ(w, bank->stageScale());
        ASSERT_EQ(l2, quick ? l1 * w : l1) << "t " << t;
        ASSERT_EQ(r2, quick ? r1 * w : r1) << "t " << t;
        // Only scaled samples that carry sound are counted, so the test fails if the window was
        // silent and the scaling never ran.
        scaled += quick && l1 != 0.0f;
    }
    EXPECT_GT(scaled, 0);
}

// The render loop hands each voice's samples to its network a run at a time;
// a run must give exactly what the same samples one at a time give, also
// where the line positions wrap inside the run (note 127's lines are three
// samples long) and across several runs of different lengths.
TEST_F(DelayNetworkTest, ARunGivesExactlyWhatItsSamplesOneAtATimeGive) {
    struct Case { int note; float d1, d2; int32_t runLength; };
    const Case cases[] = {{127, 0.5f, 1.0f, 32}, {127, 0.0f, 0.0f, 7}, {100, 1.0f, 0.3f, 32},
                          {69, 0.37f, 0.81f, 13}, {60, 1.0f, 1.0f, 1},  {0, 0.2f, 0.9f, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "note " << c.note << " run " << c.runLength);
        VoiceDelayNetworkBank single, runs;
        for (VoiceDelayNetworkBank* b : {&single, &runs}) {
            ASSERT_TRUE(b->allocateNetworks(44100.0, freqs.data()));
            b->setNetworkDelay(1, c.d1);
            b->setNetworkDelay(2, c.d2);
            b->setNetworkFeedback(1, 0.9f);
            b->setNetworkFeedback(2, 0.8f);
        }
        Noise noise;
        const int total = 600;
        struct Sample { float x, tone, attack; bool quick; };
        std::vector<Sample> samples(total);
        std::vector<NetworkInput> inputs(total);
        for (int t = 0; t < total; ++t) {
            // Quick release is on for the first 24 of every 97 samples, so it switches on and off
            // inside runs and across them.
            samples[t] = {noise.next(), 0.5f + 0.25f * noise.next(), 0.3f, t % 97 < 24};
            inputs[t] = NetworkInput::of(samples[t].x, samples[t].tone, samples[t].attack, samples[t].quick);
        }
        std::vector<float> mix(2 * total, 0.0f);
        // The runs are cut at a fixed length, with a shorter last run when 600 does not divide
        // evenly. For 13 that is 46 full runs and a final run of 2.
        for (int t = 0; t < total; t += c.runLength) {
            const int32_t count = std::min(c.runLength, total - t);
            // processRun adds interleaved left and right pairs into the mix, starting at this
            // run's first frame.
            runs.processRun(c.note, &inputs[t], count, &mix[2 * t]);
        }
        for (int t = 0; t < total; ++t) {
            float l, r;
            const Sample& in = samples[t];
            single.process(c.note, in.x, in.tone, in.attack, in.quick, l, r);
            // Exact equality: a run must do the same arithmetic in the same order as single steps.
            ASSERT_EQ(mix[2 * t], l) << "t " << t;
            ASSERT_EQ(mix[2 * t + 1], r) << "t " << t;
        }
        EXPECT_EQ(runs.network(c.note).position, single.network(c.note).position);
        EXPECT_EQ(runs.stageScale(), single.stageScale());
    }
}

// The voices of a render run go to their networks together; on the AVX2
// path neighbours that wait on their own stores run side by side. Each
// sample's mix must still add the voices in the order given, and every
// network end where its own runs would leave it, whatever the path.
TEST(DelayNetworkRuns, SeveralVoicesAtOnceGiveWhatTheirRunsOneByOneGive) {
    struct PathGuard {
        // The guard restores the SIMD path that was in force before the test, even when an
        // assertion returns early.
        SimdPath saved = simdPath();
        ~PathGuard() { selectSimdPath(saved); }
    } guard;
    constexpr int32_t kLength = 32;
    struct Case {
        const char* name;
        float d1, d2;
        std::vector<int32_t> notes;
        std::vector<int32_t> counts;  // per entry of notes
        double rate = 44100.0;
    };
    const std::vector<Case> cases = {
        {"short lines, one slot, side by side", 0.333333f, 0.333333f, {120, 121, 124, 127}, {32, 32, 32, 32}},
        {"offsets of 1 everywhere", 0.0f, 0.0f, {0, 60, 61, 127}, {32, 32, 32, 32}},
        {"one voice ends early, then the other", 0.333333f, 0.333333f, {126, 127, 125}, {9, 32, 1}},
        {"the second ends first", 0.0f, 0.0f, {100, 101}, {32, 5}},
        {"near and far neighbours mixed", 0.333333f, 0.333333f, {30, 126, 64, 127, 125}, {32, 32, 17, 32, 32}},
        {"separate delays", 0.05f, 0.0f, {120, 121, 122}, {32, 32, 32}},
        {"a note out of range in between", 0.0f, 0.0f, {126, 128, 127, -1}, {32, 32, 32, 32}},
        {"odd voice count", 0.0f, 0.0f, {110, 111, 112}, {3, 32, 32}},
        {"1- and 2-sample lines side by side", 0.0f, 0.0f, {104, 105, 126, 127}, {32, 32, 32, 32}, 8000.0},
    };
    const std::array<float, 128> freqs = noteFrequencies();
    // The SSE2 path always runs; the AVX2 path runs only where the CPU has it.
    std::vector<SimdPath> paths = {SimdPath::Sse2};
    if (cpuHasAvx2()) paths.push_back(SimdPath::Avx2);
    for (SimdPath path : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (path == SimdPath::Avx2 ? " (AVX2)" : " (SSE2)"));
            auto together = std::make_unique<VoiceDelayNetworkBank>();
            auto oneByOne = std::make_unique<VoiceDelayNetworkBank>();
            for (VoiceDelayNetworkBank* b : {together.get(), oneByOne.get()})
                ASSERT_TRUE(prepareTwin(*b, c.rate, c.d1, c.d2, freqs.data()));
            Noise noise(static_cast<uint32_t>(c.notes.size()) + 3u);
            // Row n starts at n x 32. The extra row lets the case that lists note 128 still point
            // inside the buffer.
            std::vector<NetworkInput> input(129 * kLength);  // one row per note, and one for 128
            std::vector<int32_t> counts(129, 0);
            for (size_t k = 0; k < c.notes.size(); ++k)
                if (c.notes[k] >= 0) counts[c.notes[k]] = c.counts[k];
            // selectSimdPath returns the path now in force, which must be the one asked for.
            ASSERT_EQ(selectSimdPath(path), path);
            for (int run = 0; run < 40; ++run) {
                for (NetworkInput& in : input)
                    in = NetworkInput::of(noise.next(), 0.5f + 0.25f * noise.next(), 0.3f, run % 7 == 3);
                std::vector<float> mixTogether(2 * kLength, 0.0f), mixOneByOne(2 * kLength, 0.0f);
                together->processRuns(c.notes.data(), static_cast<int32_t>(c.notes.size()), input.data(), kLength,
                                      counts.data(), mixTogether.data());
                // The reference adds each in-range note's run into the same mix in the listed
                // order and skips the notes processRuns must ignore.
                for (int32_t note : c.notes)
                    if (note >= 0 && note < 128)
                        oneByOne->processRun(note, &input[note * kLength], counts[note], mixOneByOne.data());
                for (int i = 0; i < 2 * kLength; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(mixTogether[i]), std::bit_cast<uint32_t>(mixOneByOne[i]))
                        << "run " << run << " sample " << i / 2;
                ASSERT_EQ(together->stageScale(), oneByOne->stageScale()) << "run " << run;
            }
            for (int32_t note : c.notes) {
                if (note < 0 || note >= 128) continue;
                const VoiceDelayNetwork& a = together->network(note);
                const VoiceDelayNetwork& b = oneByOne->network(note);
                EXPECT_EQ(a.position, b.position) << "note " << note;
                // After 40 runs every slot of every valid network's eight lines must match, which
                // catches state differences that have not yet reached the output.
                for (int line = 0; line < 8; ++line)
                    for (int32_t s = 0; s < a.length; ++s)
                        ASSERT_EQ(std::bit_cast<uint32_t>(a.lineSample(line, s)),
                                  std::bit_cast<uint32_t>(b.lineSample(line, s)))
                            << "note " << note << " line " << line << " slot " << s;
            }
        }
    }
}

TEST_F(DelayNetworkTest, ARunAddsToTheMixAndAnUnusableBankAddsNothing) {
    std::vector<NetworkInput> inputs(40, NetworkInput::of(0.5f, 1.0f, 1.0f, false));
    std::vector<float> mix(80, 0.25f);
    // Notes 128 and -1, and a count of 0, must leave every value of the 40-frame mix at 0.25.
    bank->processRun(128, inputs.data(), 40, mix.data());   // not a note
    bank->processRun(-1, inputs.data(), 40, mix.data());
    bank->processRun(60, inputs.data(), 0, mix.data());     // nothing to do
    for (float v : mix) ASSERT_EQ(v, 0.25f);
    bank->processRun(60, inputs.data(), 40, mix.data());
    bool moved = false;
    // A valid run must add sound, so some value moves away from 0.25.
    for (float v : mix) moved |= v != 0.25f;
    EXPECT_TRUE(moved);

    VoiceDelayNetworkBank unusable;  // never allocated
    std::vector<float> untouched(80, 0.25f);
    unusable.processRun(60, inputs.data(), 40, untouched.data());
    for (float v : untouched) ASSERT_EQ(v, 0.25f);
}

TEST_F(DelayNetworkTest, RingOutLengthIsEnoughForEveryNetworkToFallSilent) {
    bank->setNetworkDelay(1, 1.0f);
    bank->setNetworkDelay(2, 0.9f);
    bank->setNetworkFeedback(1, 1.0f);
    bank->setNetworkFeedback(2, 1.0f);
    for (int note : {0, 30, 69, 127}) {
        SCOPED_TRACE(note);
        Noise noise(note + 1u);
        // 20000 noise samples at full feedback and long delays fill the lines.
        for (int t = 0; t < 20000; ++t) step(note, noise.next(), 0.8f, 0.4f);
        // Ringing out: no input and both envelopes at zero.
        bool heard = false;
        // With delay 1 at 1.0 the ring-out is 5393 + 1 = 5394, as in the full-delay test. Some
        // sound must still be heard inside that window.
        for (int t = 0; t < bank->ringOutLength(); ++t) heard |= step(note, 0.0f, 0.0f, 0.0f).first != 0.0f;
        EXPECT_TRUE(heard);
        // Once ring-out ends, the network must stay exactly silent for three lengths of note 0's
        // 5393-sample lines.
        for (int t = 0; t < 3 * 5393; ++t) {
            auto [l, r] = step(note, 0.0f, 0.0f, 0.0f);
            ASSERT_EQ(l, 0.0f);
            ASSERT_EQ(r, 0.0f);
        }
    }
}

TEST_F(DelayNetworkTest, FullFeedbackTailDecaysToExactSilence) {
    bank->setNetworkDelay(1, 0.5f);
    bank->setNetworkDelay(2, 0.25f);
    bank->setNetworkFeedback(1, 1.0f);
    bank->setNetworkFeedback(2, 1.0f);
    // One impulse into note 69, then two million silent steps.
    step(69, 1.0f);
    float peak = 0.0f;
    int lastSound = 0;
    for (int t = 1; t < 2'000'000; ++t) {
        auto [l, r] = step(69, 0.0f);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
        if (l != 0.0f || r != 0.0f) lastSound = t;
    }
    // Four resonant stages stack up, but the sum stays bounded.
    EXPECT_LT(peak, 1e4f);
    // The tail must ring past 1000 samples but reach exact zero before 1.9 million, which leaves
    // the last 100000 steps silent.
    EXPECT_GT(lastSound, 1000);
    EXPECT_LT(lastSound, 1'900'000) << "the tail should have been flushed to zero";
}

TEST_F(DelayNetworkTest, ReallocationSilencesAndRewindsEveryNetwork) {
    bank->setNetworkDelay(1, 1.0f);
    bank->setNetworkDelay(2, 0.5f);
    bank->setNetworkFeedback(1, 0.8f);
    Noise noise;
    for (int t = 0; t < 777; ++t)
        for (int note : {0, 69, 127}) step(note, noise.next());
    ASSERT_NE(bank->network(69).position, 0);

    // Reallocating at 22050 Hz halves the line lengths; every network must come back rewound and
    // zeroed.
    ASSERT_TRUE(bank->allocateNetworks(22050.0, freqs.data()));
    for (int n = 0; n < VoiceDelayNetworkBank::kVoices; ++n) {
        const VoiceDelayNetwork& net = bank->network(n);
        ASSERT_EQ(net.position, 0);
        for (int line = P1; line <= Q4; ++line)
            for (int32_t s = 0; s < net.length; ++s) ASSERT_EQ(net.lineSample(line, s), 0.0f) << "note " << n;
        // Offsets are kept but never beyond the new, shorter lines.
        for (int32_t offset : net.tapOffsets) ASSERT_TRUE(offset >= 1 && offset <= net.length);
    }
    // 22050 / 440 = 50.1 gives 50.
    EXPECT_EQ(bank->network(69).length, 50);
    // Feedback gains survive reallocation: 0.8 times the stage-one constant 0.98.
    EXPECT_FLOAT_EQ(bank->network(69).feedbackGains[P1], 0.8f * 0.98f);
    // reapplyDelays recomputes the offsets for the new lengths: P1 = 49 x 1.0 + 1 = 50.
    bank->reapplyDelays();
    EXPECT_EQ(bank->network(69).tapOffsets[P1], 50);
    EXPECT_EQ(bank->network(69).tapOffsets[Q1], 25);   // 49 x 0.5 = 24.5
    // With cleared lines and silent input the output must stay exactly zero.
    for (int t = 0; t < 10000; ++t) ASSERT_EQ(step(69, 0.0f), std::make_pair(0.0f, 0.0f));
}

TEST_F(DelayNetworkTest, ClearingANetworkKeepsItsPositionAndOthersRinging) {
    bank->setNetworkDelay(1, 0.5f);
    bank->setNetworkDelay(2, 0.5f);
    Noise noise;
    for (int t = 0; t < 150; ++t) {
        step(60, noise.next());
        step(61, noise.next());
    }
    const int32_t pos = bank->network(60).position;
    // Clearing note 60 zeroes its lines but keeps its position. Notes -1 and 128 are out of range
    // and must be ignored.
    bank->clearNetwork(60);
    bank->clearNetwork(-1);
    bank->clearNetwork(128);
    EXPECT_EQ(bank->network(60).position, pos);
    for (int line = P1; line <= Q4; ++line)
        for (int32_t s = 0; s < bank->network(60).length; ++s) ASSERT_EQ(bank->network(60).lineSample(line, s), 0.0f);
    bool ringing = false;
    // Note 61 was fed alongside note 60 and must still hold sound, so clearing touched one network
    // only.
    for (int line = P1; line <= Q4; ++line)
        for (int32_t s = 0; s < bank->network(61).length; ++s) ringing |= bank->network(61).lineSample(line, s) != 0.0f;
    EXPECT_TRUE(ringing);
}

TEST(DelayNetworkLowRate, TopNotesGetOneSampleLinesAndStillPass) {
    const auto freqs = noteFrequencies();
    VoiceDelayNetworkBank bank;
    ASSERT_TRUE(bank.allocateNetworks(8000.0, freqs.data()));
    // 8000 / 12544 = 0.64 samples per period, below one sample, yet the line still gets the
    // minimum length of 1.
    EXPECT_EQ(bank.network(127).length, 1);
    EXPECT_EQ(bank.network(0).length, 978);   // 8000 / 8.176 = 978.5
    bank.setNetworkDelay(1, 1.0f);
    bank.setNetworkDelay(2, 1.0f);
    // On 1-sample lines every offset is 1, whatever the delay controls say.
    for (int32_t offset : bank.network(127).tapOffsets) EXPECT_EQ(offset, 1);
    // Four one-sample stages: the impulse arrives after four samples.
    for (int t = 0; t < 10; ++t) {
        float l, r;
        bank.process(127, t == 0 ? 1.0f : 0.0f, 1.0f, 1.0f, false, l, r);
        // With tone and attack at 1 the impulse arrives with amplitude 1 on both sides.
        EXPECT_EQ(l, t == 4 ? 1.0f : 0.0f) << t;
        EXPECT_EQ(r, t == 4 ? 1.0f : 0.0f) << t;
    }
}

TEST(DelayNetworkFailure, AnImpossibleLayoutLeavesASilentBankUntilTheNextAllocation) {
    const auto freqs = noteFrequencies();
    VoiceDelayNetworkBank bank;
    // The outputs start at 1, so the checks see them overwritten with zero.
    float l = 1, r = 1;
    bank.process(69, 1.0f, 1.0f, 1.0f, false, l, r);   // never allocated
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);

    ASSERT_TRUE(bank.allocateNetworks(44100.0, freqs.data()));
    // A rate of 1e12 needs more memory than the bank allows. The call returns false and leaves the
    // bank unusable rather than keeping the old layout.
    EXPECT_FALSE(bank.allocateNetworks(1e12, freqs.data()));   // beyond the memory bound
    EXPECT_FALSE(bank.usable());
    EXPECT_FALSE(bank.allocateNetworks(44100.0, nullptr));
    // clearNetwork and process are called on the unusable bank to show that they stay silent.
    bank.clearNetwork(69);
    for (int t = 0; t < 5; ++t) {
        bank.process(69, 1.0f, 1.0f, 1.0f, false, l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);
    }
    // The failed allocation leaves no stage storage behind.
    EXPECT_EQ(bank.network(69).stages[0], nullptr);

    ASSERT_TRUE(bank.allocateNetworks(48000.0, freqs.data()));
    EXPECT_TRUE(bank.usable());
    // 48000 / 440 = 109.1 gives 109.
    EXPECT_EQ(bank.network(69).length, 109);
}

// The AVX2 network against the SSE2 one: the same inputs through both must
// give the same mix and leave the same lines, bit for bit. The cases cover
// one- to three-sample lines, the lengths on either side of 32 where the
// AVX2 code changes how it wraps, offsets of N (a write onto the slot just
// read) and the short offsets where it changes how it loads and stores,
// delays moved between runs, values that reach the tiny
// flush, and infinities and NaNs.
TEST(DelayNetworkPaths, Avx2AndSse2GiveTheSameBytes) {
    // Without AVX2 there is nothing to compare, so the test is skipped.
    if (!cpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this CPU";
    struct PathGuard {  // the start-up choice back however the test ends
        SimdPath saved = simdPath();
        ~PathGuard() { selectSimdPath(saved); }
    } guard;
    enum Input { Plain, Tiny, Hostile };
    // Equal delays give each stage's P and Q one write slot, and on short
    // lines (or at offsets of 1) all four stages one slot; moving both
    // together keeps that shape while the offsets change under sound.
    enum Moves { OneDelay, BothDelays };
    struct Case { const char* name; double rate; int note; float d1, d2; Input input; Moves moves = OneDelay; };
    // Rate 14080 gives note 69 exactly 32-sample lines (14080 / 440). Notes 89 and 88 at 44100 Hz
    // give 31 and 33.
    const Case cases[] = {
        {"1-sample lines", 8000.0, 127, 1.0f, 0.0f, Plain},
        {"2-sample lines", 8000.0, 105, 0.6f, 1.0f, Plain},
        {"3-sample lines, offsets N", 44100.0, 127, 1.0f, 1.0f, Plain},
        {"16-sample lines", 44100.0, 100, 0.37f, 0.81f, Plain},
        {"31-sample lines", 44100.0, 89, 0.0f, 1.0f, Plain},
        {"32-sample lines", 14080.0, 69, 1.0f, 0.5f, Plain},
        {"33-sample lines", 44100.0, 88, 0.9f, 0.1f, Plain},
        {"168-sample lines", 44100.0, 60, 0.2f, 0.7f, Plain},
        {"168-sample lines, offsets 1", 44100.0, 60, 0.0f, 0.0f, Plain},
        {"33-sample lines, offsets 2 and 1", 44100.0, 88, 0.05f, 0.0f, Plain},
        {"5393-sample lines", 44100.0, 0, 1.0f, 0.95f, Plain},
        {"short lines, tiny values", 44100.0, 120, 0.5f, 0.5f, Tiny},
        {"long lines, tiny values", 44100.0, 50, 0.5f, 0.5f, Tiny},
        {"short lines, hostile values", 44100.0, 110, 0.3f, 1.0f, Hostile},
        {"long lines, hostile values", 44100.0, 40, 0.3f, 1.0f, Hostile},
        {"3-sample lines, equal delays, stage pairs at 2 and 1", 44100.0, 127, 0.5f, 0.5f, Plain, BothDelays},
        {"9-sample lines, equal delays, one slot at 3", 44100.0, 110, 0.333333f, 0.333333f, Plain, BothDelays},
        {"16-sample lines, equal delays, one slot", 44100.0, 100, 0.333333f, 0.333333f, Plain, BothDelays},
        {"16-sample lines, equal delays, one slot at 2", 44100.0, 100, 0.1f, 0.1f, Plain, BothDelays},
        {"31-sample lines, equal delays", 44100.0, 89, 0.8f, 0.8f, Plain, BothDelays},
        {"33-sample lines, equal delays, one slot", 44100.0, 88, 0.333333f, 0.333333f, Plain, BothDelays},
        {"168-sample lines, equal delays", 44100.0, 60, 0.333333f, 0.333333f, Plain, BothDelays},
        {"168-sample lines, equal delays, stage pairs at 2 and 3", 44100.0, 60, 0.012f, 0.012f, Plain,
         BothDelays},
        {"168-sample lines, equal full delays", 44100.0, 60, 1.0f, 1.0f, Plain, BothDelays},
        {"5393-sample lines, equal delays", 44100.0, 0, 0.333333f, 0.333333f, Plain, BothDelays},
        {"long lines, equal delays, tiny values", 44100.0, 50, 0.5f, 0.5f, Tiny, BothDelays},
        {"short lines, equal delays, hostile values", 44100.0, 120, 0.3f, 0.3f, Hostile, BothDelays},
        {"long lines, equal delays, hostile values", 44100.0, 40, 0.3f, 0.3f, Hostile, BothDelays},
    };
    const std::array<float, 128> freqs = noteFrequencies();
    // Run lengths cycle through this list, mixing full 32-sample runs with short ones.
    const int32_t runLengths[] = {32, 1, 7, 32, 3, 32, 32, 19, 2, 32};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto avx2 = std::make_unique<VoiceDelayNetworkBank>();
        auto sse2 = std::make_unique<VoiceDelayNetworkBank>();
        for (VoiceDelayNetworkBank* b : {avx2.get(), sse2.get()})
            ASSERT_TRUE(prepareTwin(*b, c.rate, c.d1, c.d2, freqs.data()));
        Noise noise(static_cast<uint32_t>(c.note) + 7u);
        const float hostile[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN(),
                                 1e30f, -1e38f, 0.0f, -0.0f};
        const int total = 3000;
        std::vector<NetworkInput> inputs(total);
        for (int t = 0; t < total; ++t) {
            float x = noise.next();
            if (c.input == Tiny) x *= 1e-20f;
            // Every 41st input is replaced by the next of the six hostile values in turn.
            if (c.input == Hostile && t % 41 == 0) x = hostile[(t / 41) % 6];
            // Tone drops to 0 for the last 100 of every 500 samples.
            const float tone = t % 500 < 400 ? 0.5f + 0.25f * noise.next() : 0.0f;
            inputs[t] = NetworkInput::of(x, tone, 0.3f, t % 97 < 24);
        }
        std::vector<float> mixAvx2(2 * total, 0.0f), mixSse2(2 * total, 0.0f);
        int runs = 0;
        for (int t = 0; t < total; ++runs) {
            const int32_t count = std::min(runLengths[runs % 10], total - t);
            // Every 23rd run sets delays to 0.1 x (runs % 11): run 22 sets 0.0 and run 45 sets
            // 0.1. With OneDelay, run 22 moves delay 1 and run 45 moves delay 2.
            if (runs % 23 == 22)  // moved while the lines hold sound
                for (VoiceDelayNetworkBank* b : {avx2.get(), sse2.get()})
                    for (int which = 1; which <= 2; ++which)
                        if (c.moves == BothDelays || which == 1 + runs % 2)
                            b->setNetworkDelay(which, 0.1f * static_cast<float>(runs % 11));
            // The path is switched before each bank's run, so each bank only ever runs on its own
            // path.
            ASSERT_EQ(selectSimdPath(SimdPath::Avx2), SimdPath::Avx2);
            avx2->processRun(c.note, &inputs[t], count, &mixAvx2[2 * t]);
            selectSimdPath(SimdPath::Sse2);
            sse2->processRun(c.note, &inputs[t], count, &mixSse2[2 * t]);
            t += count;
        }
        for (int i = 0; i < 2 * total; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(mixAvx2[i]), std::bit_cast<uint32_t>(mixSse2[i])) << "sample " << i / 2;
        const VoiceDelayNetwork& a = avx2->network(c.note);
        const VoiceDelayNetwork& b = sse2->network(c.note);
        EXPECT_EQ(a.position, b.position);
        // Every slot of all eight lines must match, which catches stored differences that have not
        // yet reached the mix.
        for (int line = 0; line < 8; ++line)
            for (int32_t s = 0; s < a.length; ++s)
                ASSERT_EQ(std::bit_cast<uint32_t>(a.lineSample(line, s)), std::bit_cast<uint32_t>(b.lineSample(line, s)))
                    << "line " << line << " slot " << s;
        EXPECT_EQ(avx2->stageScale(), sse2->stageScale());
    }
}

}  // namespace
}  // namespace morvel
