// Values no host should send (NaN, infinities, far outside 0..1) must leave
// every effect with in-range indices and finite output.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "effects/cross_delay.h"
#include "effects/output_stage.h"
#include "effects/reverb.h"
#include "effects/voice_delay_network.h"
#include "tests/effects/test_signal.h"

namespace morvel {
namespace {

using testsupport::Noise;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN of both signs, both infinities, the float extremes, values just outside 0..1, negative zero
// and the smallest subnormals.
const float kHostile[] = {kNan, -kNan, kInf, -kInf, FLT_MAX, -FLT_MAX, 1e30f, -1e30f,
                          -1.0f, 2.0f, 1.0001f, -0.0f, FLT_TRUE_MIN, -FLT_TRUE_MIN};

bool finite(float l, float r) { return std::isfinite(l) && std::isfinite(r); }

// For each hostile value and each of the two network families, a sane 0.5 is set first, so the
// hostile value changes a known state. Every tap offset must then lie within 1..length and every
// feedback gain must stay below 1 in magnitude, so recirculation cannot grow.
TEST(HostileValues, DelayNetworksKeepOffsetsInsideTheirLines) {
    const auto freqs = testsupport::noteFrequencies();
    auto bank = std::make_unique<VoiceDelayNetworkBank>();
    ASSERT_TRUE(bank->allocateNetworks(44100.0, freqs.data()));
    Noise noise;
    for (float h : kHostile) {
        for (int which : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << "value " << h << " family " << which);
            bank->setNetworkDelay(which, 0.5f);
            bank->setNetworkFeedback(which, 0.5f);
            bank->setNetworkDelay(which, h);
            bank->setNetworkFeedback(which, h);
            for (int n = 0; n < VoiceDelayNetworkBank::kVoices; ++n) {
                const VoiceDelayNetwork& net = bank->network(n);
                for (int32_t offset : net.tapOffsets) ASSERT_TRUE(offset >= 1 && offset <= net.length);
                for (float g : net.feedbackGains) ASSERT_TRUE(std::fabs(g) < 1.0f);
            }
            // The ring-out length must stay between 2 and one past network 0's line length.
            ASSERT_GE(bank->ringOutLength(), 2);
            ASSERT_LE(bank->ringOutLength(), bank->network(0).length + 1);
            for (int t = 0; t < 6000; ++t) {
                // Low, middle and top notes, with the boolean argument raised on every seventh
                // sample; outputs must be finite and below 1e6 in summed magnitude.
                for (int note : {0, 64, 127}) {
                    float l, r;
                    bank->process(note, noise.next(), 1.0f, 1.0f, t % 7 == 0, l, r);
                    ASSERT_TRUE(finite(l, r)) << "note " << note << " t " << t;
                    ASSERT_LT(std::fabs(l) + std::fabs(r), 1e6f);
                }
            }
        }
    }
}

TEST(HostileValues, DelayNetworkIndicesOutOfRangeAreIgnored) {
    const auto freqs = testsupport::noteFrequencies();
    VoiceDelayNetworkBank bank;
    ASSERT_TRUE(bank.allocateNetworks(44100.0, freqs.data()));
    bank.setNetworkDelay(1, 0.3f);
    // Families other than 1 and 2, including negative and huge indices, are ignored: their delay
    // value reads 0, and family 1 keeps 0.3.
    for (int which : {0, 3, -1, 1 << 30}) {
        bank.setNetworkDelay(which, 1.0f);
        bank.setNetworkFeedback(which, 1.0f);
        EXPECT_EQ(bank.delayValue(which), 0.0f);
    }
    EXPECT_EQ(bank.delayValue(1), 0.3f);
    // Notes outside 0..127 produce silence, and network(note) reports a line length of 0 for them
    // even after clearNetwork.
    for (int note : {-1, 128, INT32_MIN, INT32_MAX}) {
        float l = 1, r = 1;
        bank.process(note, 1.0f, 1.0f, 1.0f, false, l, r);
        EXPECT_EQ(l, 0.0f);
        EXPECT_EQ(r, 0.0f);
        bank.clearNetwork(note);
        EXPECT_EQ(bank.network(note).length, 0);
    }
}

TEST(HostileValues, DelayNetworkRatesThatCannotFormLinesAreRefused) {
    const auto freqs = testsupport::noteFrequencies();
    VoiceDelayNetworkBank bank;
    // Zero, negative, NaN, infinite and huge rates are refused, and the bank then writes silence
    // even for note 69.
    for (double rate : {0.0, -44100.0, static_cast<double>(kNan), static_cast<double>(kInf), 1e300}) {
        EXPECT_FALSE(bank.allocateNetworks(rate, freqs.data())) << rate;
        float l = 1, r = 1;
        bank.process(69, 1.0f, 1.0f, 1.0f, false, l, r);
        EXPECT_EQ(l, 0.0f);
    }
    std::array<float, 128> broken = freqs;
    // One unusable frequency makes allocateNetworks return false for the whole bank.
    broken[2] = 1e-12f;     // a period beyond the memory bound
    EXPECT_FALSE(bank.allocateNetworks(44100.0, broken.data()));
    // Frequencies that are not positive numbers get one-sample lines.
    broken[2] = 0.0f;
    broken[3] = kNan;
    broken[4] = -440.0f;
    broken[5] = -kInf;
    // Zero, NaN, negative and negative-infinite frequencies are accepted with one-sample lines,
    // and note 69 keeps a 100-sample line.
    EXPECT_TRUE(bank.allocateNetworks(44100.0, broken.data()));
    for (int note : {2, 3, 4, 5}) EXPECT_EQ(bank.network(note).length, 1) << note;
    EXPECT_EQ(bank.network(69).length, 100);
}

TEST(HostileValues, CrossDelayKeepsLengthsWithinItsLines) {
    auto delay = std::make_unique<CrossDelay>();
    ASSERT_TRUE(delay->allocate(44100.0));
    Noise noise;
    for (float h : kHostile) {
        for (bool synced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "value " << h << " synced " << synced);
            // Each value goes to both lengths, feedback and mix, in free and synced mode; lengths
            // must stay within 1..size, the division index within 0..9, and feedback finite with
            // magnitude at most 1.
            delay->setLength(0, h, synced);
            delay->setLength(1, h, synced);
            delay->setFeedback(h);
            delay->setMix(h);
            ASSERT_TRUE(delay->lengthA() >= 1 && delay->lengthA() <= delay->size());
            ASSERT_TRUE(delay->lengthB() >= 1 && delay->lengthB() <= delay->size());
            ASSERT_TRUE(delay->divisionL() >= 0 && delay->divisionL() <= 9);
            ASSERT_TRUE(std::isfinite(delay->feedback()) && std::fabs(delay->feedback()) <= 1.0f);
            for (int t = 0; t < 3000; ++t) {
                float l, r;
                delay->process(noise.next(), noise.next(), l, r);
                ASSERT_TRUE(finite(l, r)) << t;
            }
        }
    }
    // Sides other than 0 and 1 are ignored and read back as 0.
    for (int side : {-1, 2, 100}) delay->setLength(side, 0.5f, false);
    EXPECT_EQ(delay->lengthValue(-1), 0.0f);
}

TEST(HostileValues, CrossDelayTemposAndRatesNeverBreakTheLines) {
    CrossDelay delay;
    ASSERT_TRUE(delay.allocate(44100.0));
    delay.setLength(0, 1.0f, true);
    delay.setLength(1, 0.3f, true);
    // NaN, infinities, negative, zero, vanishingly small, huge and near-one tempos, followed by
    // ordinary ones.
    const double tempos[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, -5.0, 0.0, 1e-300, 1e300,
                             1e30, 3.0e38, 0.999, 1.0, 7.0, 2000.0};
    for (double tempo : tempos) {
        SCOPED_TRACE(tempo);
        delay.setHostTempo(tempo);
        EXPECT_TRUE(std::isfinite(delay.hostTempo()) && delay.hostTempo() >= 1.0f);
        // Each tempo is followed by grow and reapplyLengths, the same order a real tempo change
        // uses, and the tempo must stay finite and at least 1.
        delay.grow();
        delay.reapplyLengths(true);
        ASSERT_TRUE(delay.lengthA() >= 1 && delay.lengthA() <= delay.size());
        ASSERT_TRUE(delay.lengthB() >= 1 && delay.lengthB() <= delay.size());
        for (int t = 0; t < 300; ++t) {
            float l, r;
            delay.process(0.5f, -0.5f, l, r);
            ASSERT_TRUE(finite(l, r));
        }
    }
    for (double rate : {std::nan(""), 0.0, -1.0, HUGE_VAL, 1e12, 1e-9, 3.0}) {
        SCOPED_TRACE(rate);
        // Synced mode is asked for only with rates above 1; NaN fails that comparison and goes
        // through free mode.
        delay.setSampleRate(rate, rate > 1.0);
        ASSERT_TRUE(delay.lengthA() >= 1 && delay.lengthA() <= delay.size());
        ASSERT_TRUE(delay.lengthB() >= 1 && delay.lengthB() <= delay.size());
        float l, r;
        delay.process(0.5f, -0.5f, l, r);
        ASSERT_TRUE(finite(l, r));
    }
}

TEST(HostileValues, ReverbTimeStaysPositiveAndGainsBelowOne) {
    auto reverb = std::make_unique<Reverb>();
    // Invalid rates arrive before any valid one, so the reverb must cope with them from its
    // initial state.
    reverb->setSampleRate(std::nan(""));
    reverb->setSampleRate(-HUGE_VAL);
    reverb->setSampleRate(1e300);
    reverb->setWet(1.0f);
    reverb->setDry(1.0f);
    Noise noise;
    for (float h : kHostile) {
        SCOPED_TRACE(h);
        reverb->setTime(h);
        reverb->setWet(h);
        reverb->setDry(h);
        // Time stays inside kMinTime..kMaxTime, each line's gain strictly between 0 and 1, and the
        // absorbent coefficients finite, c0 below 1 in magnitude.
        EXPECT_TRUE(reverb->time() >= Reverb::kMinTime && reverb->time() <= Reverb::kMaxTime);
        for (int i = 0; i < Reverb::kLines; ++i) {
            ASSERT_TRUE(reverb->lineGain(i) > 0.0f && reverb->lineGain(i) < 1.0f);
            ASSERT_TRUE(std::isfinite(reverb->absorbentC0(i)) && std::fabs(reverb->absorbentC0(i)) < 1.0f);
            ASSERT_TRUE(std::isfinite(reverb->absorbentC1(i)));
        }
        for (int t = 0; t < 4000; ++t) {
            float l, r;
            reverb->process(noise.next(), noise.next(), l, r);
            ASSERT_TRUE(finite(l, r)) << t;
        }
    }
    // Line indices -1 and 12 read back as gain 0.
    EXPECT_EQ(reverb->lineGain(-1), 0.0f);
    EXPECT_EQ(reverb->lineGain(12), 0.0f);
}

TEST(HostileValues, OutputStageAlwaysWritesFiniteFullScaleSamples) {
    OutputStage stage;
    // Distortion is switched on so its shaping runs under every hostile setting.
    stage.setDistortionOn(true);
    Noise noise;
    for (float h : kHostile) {
        SCOPED_TRACE(h);
        stage.setMasterGain(h);
        stage.setDistortionDry(h);
        stage.setDistortionWet(h);
        stage.setPanning(h);
        stage.setOutputGain(h);
        for (int t = 0; t < 50; ++t) {
            // Inputs up to four times full scale go through master gain, distortion and panning,
            // with each stage's result checked finite, and then writeOutput must land within
            // -1..1.
            float l = 4.0f * noise.next(), r = 4.0f * noise.next();
            stage.applyMasterGain(l, r);
            stage.applyDistortion(l, r);
            stage.applyPanning(l, r);
            ASSERT_TRUE(finite(l, r));
            float outL, outR;
            stage.writeOutput(l, r, outL, outR);
            ASSERT_TRUE(finite(outL, outR));
            ASSERT_LE(std::fabs(outL), 1.0f);
            ASSERT_LE(std::fabs(outR), 1.0f);
        }
    }
}

}  // namespace
}  // namespace morvel
