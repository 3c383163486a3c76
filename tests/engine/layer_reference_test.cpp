// The batch, with a voice's two layers side by side, against the single-layer
// steps run one voice and one layer at a time: the same bits in every case
// that takes a different road through the paired code. A wrong lane or a
// reordered operation in the batch shows here as the first differing sample.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/voice_engine.h"
#include "engine/voice_filter.h"
#include "engine/wavetable_bank.h"
#include "engine_test_util.h"

namespace morvel {
namespace {

// One scenario of the parameterised test. name also becomes the gtest name after sanitising, and
// bendAt or releaseAt left at -1 never equals a sample index, so that case sends no bend or
// release.
struct LayerCase {
    const char* name;
    std::function<void(VoiceEngine&)> patch;  // applied after the test patch
    std::vector<int> notes;
    int bendAt = -1, bendValue = 64;           // a pitch-bend message at that sample
    int releaseAt = -1;                        // every note released at that sample
};

// Drives one engine as the render loop does: vibrato, the voices, the
// cutoff update on every fourth sample. `batch` renders through
// renderActiveVoices, otherwise every active voice goes through
// renderVoiceOneLayerAtATime in note order. Each voice's sample is recorded.
std::vector<float> drive(VoiceEngine& e, const LayerCase& c, bool batch, int samples) {
    // Both engines get the same patch and notes, so they start from the same state and differ only
    // in which render path runs.
    test::applyTestPatch(e);
    c.patch(e);
    // Every note is struck at velocity 100 before the first sample.
    for (int note : c.notes) e.noteOn(note, 100);
    std::vector<float> out;
    int countdown = 0;
    for (int i = 0; i < samples; ++i) {
        // Bend and release come before updateVibrato and the voices, at the same point in both
        // drives, so both engines see them on the same sample.
        if (i == c.bendAt) e.pitchBend(c.bendValue);
        if (i == c.releaseAt)
            for (int note : c.notes) e.noteOff(note);
        e.updateVibrato();
        const bool due = countdown == 0;
        if (batch) {
            // The entries are read at once, before the next renderActiveVoices call.
            const VoiceEngine::RenderedVoices& r = e.renderActiveVoices(due);
            for (int32_t k = 0; k < r.count; ++k) {
                // Each sample is stored after its note number, so the two streams must also agree
                // on which voices were active and in what order: the batch has to list them in
                // ascending note order as the reference loop does.
                out.push_back(float(r.note[k]));
                out.push_back(r.sample[k]);
            }
        } else {
            for (int note = 0; note < VoiceEngine::kVoices; ++note) {
                if (!e.active(note)) continue;
                out.push_back(float(note));
                out.push_back(e.renderVoiceOneLayerAtATime(note, due));
            }
        }
        // Same cycle as the render loop: one cutoff update every four samples.
        if (countdown == 0) countdown = 4;
        --countdown;
        e.advanceVibrato();
    }
    return out;
}

class LayerReference : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerReference, BatchGivesExactlyTheOneLayerAtATimeSamples) {
    const LayerCase& c = GetParam();
    constexpr int kSamples = 6000;
    auto batched = std::make_unique<VoiceEngine>();
    auto reference = std::make_unique<VoiceEngine>();
    const std::vector<float> a = drive(*batched, c, true, kSamples);
    const std::vector<float> b = drive(*reference, c, false, kSamples);
    ASSERT_EQ(a.size(), b.size());
    bool sounded = false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Comparing bits rather than values tells -0 from +0 and lets a NaN match only the same
        // NaN bits, which == cannot do.
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
            << "entry " << i << " (sample of note " << a[i - (i & 1)] << "): batch " << a[i] << ", reference "
            << b[i];
        // Only odd entries are samples; the even ones are note numbers and would count as sound.
        if ((i & 1) && a[i] != 0.0f) sounded = true;
    }
    // "both layers off" is the one case expected to give only silence, so only it is exempt from
    // the sound check.
    if (c.name != std::string("both layers off")) {
        EXPECT_TRUE(sounded) << "the case compared only silence";
    }
    // The state the next sample starts from agrees too.
    for (int note : c.notes) {
        for (int osc = 0; osc < 3; ++osc) {
            EXPECT_EQ(std::bit_cast<uint32_t>(batched->tonePhase(note, osc)),
                      std::bit_cast<uint32_t>(reference->tonePhase(note, osc)))
                << "note " << note << " tone oscillator " << osc;
            EXPECT_EQ(std::bit_cast<uint32_t>(batched->attackPhase(note, osc)),
                      std::bit_cast<uint32_t>(reference->attackPhase(note, osc)))
                << "note " << note << " attack oscillator " << osc;
        }
        const VoiceFilter ft = batched->toneFilter(note), rt = reference->toneFilter(note);
        const VoiceFilter fa = batched->attackFilter(note), ra = reference->attackFilter(note);
        // memcmp compares raw bytes, so filter state holding NaN must match exactly as well.
        EXPECT_EQ(std::memcmp(&ft, &rt, sizeof ft), 0) << "note " << note << " tone filter";
        EXPECT_EQ(std::memcmp(&fa, &ra, sizeof fa), 0) << "note " << note << " attack filter";
    }
    EXPECT_EQ(batched->noiseState(), reference->noiseState());
}

// Eight notes from 36 to 79, so several voices run in each batch.
const std::vector<int> kChord = {36, 48, 55, 60, 64, 67, 72, 79};

INSTANTIATE_TEST_SUITE_P(
    Cases, LayerReference,
    ::testing::Values(
        LayerCase{"noise and vibrato", [](VoiceEngine&) {}, kChord, -1, 64, 3000},
        LayerCase{"noise off", [](VoiceEngine& e) { e.setNoiseMix(0.0f); }, kChord},
        LayerCase{"noise on note one",  // (1 - note) is 0 there, negative above
                  [](VoiceEngine& e) { e.setNoiseMix(1.0f); }, {1, 2, 90}},
        LayerCase{"vibrato off", [](VoiceEngine& e) { e.setVibratoDepth(0.0f); }, kChord},
        LayerCase{"deep fast vibrato",
                  [](VoiceEngine& e) {
                      // Depth and rate both at their maximum.
                      e.setVibratoDepth(1.0f);
                      e.setVibratoRate(1.0f);
                  },
                  kChord},
        LayerCase{"pitch bend up", [](VoiceEngine&) {}, kChord, 700, 127},
        LayerCase{"pitch bend down", [](VoiceEngine&) {}, kChord, 10, 0},
        LayerCase{"wide unison detune",
                  [](VoiceEngine& e) {
                      // Detune at or near its maximum on both layers.
                      e.setToneUnisonDiff(1.0f);
                      e.setAttackUnisonDiff(0.9f);
                  },
                  kChord},
        LayerCase{"no unison detune, unequal unison levels",
                  [](VoiceEngine& e) {
                      // Zero detune with very unequal unison levels on the two layers.
                      e.setToneUnisonDiff(0.0f);
                      e.setAttackUnisonDiff(0.0f);
                      e.setToneUnisonAmp(1.0f);
                      e.setAttackUnisonAmp(0.05f);
                  },
                  kChord},
        LayerCase{"slow wrap: attack steps beyond a table period",  // factor 3001
                  [](VoiceEngine& e) { e.setAttackFreqMult(1000.0f); }, {60, 100, 127}},
        LayerCase{"slow wrap: negative attack steps",  // factor -2
                  [](VoiceEngine& e) { e.setAttackFreqMult(-1.0f); }, {40, 84}},
        LayerCase{"slow wrap: negative unison",
                  [](VoiceEngine& e) {
                      // Both detune values far below 0, on the path the case name calls the slow
                      // wrap.
                      e.setToneUnisonDiff(-400.0f);
                      e.setAttackUnisonDiff(-3.0f);
                  },
                  {50, 70}},
        LayerCase{"odd family only",
                  [](VoiceEngine& e) {
                      // Wave mix 0 on both layers; the case name calls this the odd family.
                      e.setToneWaveMix(0.0f);
                      e.setAttackWaveMix(0.0f);
                  },
                  kChord},
        LayerCase{"full family only",
                  [](VoiceEngine& e) {
                      // Wave mix 1 on both layers.
                      e.setToneWaveMix(1.0f);
                      e.setAttackWaveMix(1.0f);
                  },
                  kChord},
        LayerCase{"families crossed between the layers",
                  [](VoiceEngine& e) {
                      // The two layers of one voice get opposite mix settings, so a swapped lane
                      // shows in the output.
                      e.setToneWaveMix(1.0f);
                      e.setAttackWaveMix(0.0f);
                  },
                  {20, 45, 96, 110, 127}},
        LayerCase{"attack layer free of the ADSR", [](VoiceEngine& e) { e.setAttackUnderAdsr(false); }, kChord,
                  -1, 64, 2500},
        LayerCase{"tone layer only", [](VoiceEngine& e) { e.setAttackOn(0.0f); }, kChord, -1, 64, 3000},
        LayerCase{"attack layer only", [](VoiceEngine& e) { e.setToneOn(0.0f); }, kChord, -1, 64, 3000},
        LayerCase{"both layers off",
                  [](VoiceEngine& e) {
                      // Both layers switched off; the test exempts only this case from needing
                      // sound.
                      e.setToneOn(0.0f);
                      e.setAttackOn(0.0f);
                  },
                  kChord}),
    [](const ::testing::TestParamInfo<LayerCase>& info) {
        std::string name;
        // gtest accepts only letters, digits and '_' in parameter names, so every other character
        // becomes '_': "slow wrap: negative attack steps" becomes
        // "slow_wrap__negative_attack_steps".
        for (const char* p = info.param.name; *p; ++p)
            name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        return name;
    });

// The paired coefficient update, with and without the record of recent
// results, against the single-filter update: all fourteen floats of both
// filters, bit for bit, over cutoffs in range, at the edges and hostile.
TEST(FilterCoefficientReference, PairedUpdateGivesExactlyWhatEachFilterAloneGives) {
    // Every coefficient update below reads the shared sine table from WavetableBank.
    const float* sine = WavetableBank::instance().sine();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Setting {
        float cutoff, q;
    };
    // 14 settings give 196 ordered pairs, so each filter of a pair meets every setting, the same
    // one on both sides included. Cutoffs include 0, negative, NaN and values up to 0.7; q runs
    // from 0.1 to 100.
    const std::vector<Setting> settings = {
        {0.0f, 0.7f},     {0.0001f, 0.5f}, {0.01f, 1.0f},   {0.0213f, 2.5f}, {0.1f, 0.7071f}, {0.25f, 8.0f},
        {0.333f, 20.0f},  {0.4999f, 0.6f}, {0.5f, 1.0f},    {0.7f, 3.0f},    {-0.2f, 1.5f},   {nan, 1.0f},
        {0.03125f, 0.1f}, {0.2f, 100.0f},
    };
    // Declared outside both loops, so each record carries over from one pair to the next; whatever
    // it kept from an earlier pair must never change a later result.
    RecentCoefficients recentA, recentB;
    for (size_t i = 0; i < settings.size(); ++i) {
        for (size_t j = 0; j < settings.size(); ++j) {
            // All three copies start from the same zeroed filters, then get the same cutoff and q.
            VoiceFilter alone[2] = {}, paired[2] = {}, cached[2] = {};
            const Setting* s[2] = {&settings[i], &settings[j]};
            for (int k = 0; k < 2; ++k) {
                alone[k].cutoff = paired[k].cutoff = cached[k].cutoff = s[k]->cutoff;
                alone[k].q = paired[k].q = cached[k].q = s[k]->q;
                // The reference result: each filter updated on its own.
                alone[k].updateCoefficients(sine);
            }
            VoiceFilter::updateCoefficientsPair(paired[0], paired[1], sine);
            // Twice: the second call may reuse what the first one kept.
            for (int round = 0; round < 2; ++round) {
                // Both rounds must equal the filter-alone result, whether the record is reused or
                // refilled.
                VoiceFilter::updateCoefficientsPair(cached[0], cached[1], sine, recentA, recentB);
                for (int k = 0; k < 2; ++k) {
                    // memcmp over the whole struct covers every field the update writes, not just
                    // the coefficients.
                    ASSERT_EQ(std::memcmp(&cached[k], &alone[k], sizeof(VoiceFilter)), 0)
                        << "with the record, round " << round << ", filter " << k << ", settings " << i << "/" << j;
                }
            }
            for (int k = 0; k < 2; ++k) {
                // The paired update without the record must match too; b1 and a1 are printed to
                // show how far a mismatch is off.
                ASSERT_EQ(std::memcmp(&paired[k], &alone[k], sizeof(VoiceFilter)), 0)
                    << "filter " << k << ", settings " << i << "/" << j << ": b1 " << paired[k].b1 << " vs "
                    << alone[k].b1 << ", a1 " << paired[k].a1 << " vs " << alone[k].a1;
            }
        }
    }
}

}  // namespace
}  // namespace morvel
