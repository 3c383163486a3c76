// The AVX2 voice kernels against the SSE2 code they replace: two engines given
// the same events, one on each path, must agree bit for bit on every rendered
// sample and on the state they leave behind.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/simd_path.h"
#include "engine/voice_engine.h"
#include "engine_test_util.h"

namespace morvel {
namespace {

// Restores the start-up choice however a test ends.
class PathGuard {
public:
    // Records the path in force when the guard is built, before any test switches it.
    PathGuard() : saved_(simdPath()) {}
    // Puts the recorded path back when the guard leaves scope, which also covers a failed ASSERT
    // ending the test early.
    ~PathGuard() { selectSimdPath(saved_); }

private:
    SimdPath saved_;
};

// One engine call scheduled at a sample index; the runner applies it to both engines before that
// sample is rendered.
struct Event {
    // The runner fires events only when the loop index equals this value and takes them in list
    // order, so a case's events must be sorted by sample.
    int sample;
    std::function<void(VoiceEngine&)> apply;
};

// A named scenario: setup runs once on each fresh engine, then the events fire while the given
// number of samples is rendered.
struct Case {
    const char* name;
    std::function<void(VoiceEngine&)> setup;
    std::vector<Event> events;
    int samples;
};

// Compares everything the engines carry into later samples, not only their output. Floats are
// compared as bit patterns, so 0.0 against -0.0, or two differing NaNs, fail where == would not.
void expectSameState(const VoiceEngine& a, const VoiceEngine& b, const char* name, int sample) {
    EXPECT_EQ(a.noiseState(), b.noiseState()) << name << " at " << sample;
    for (int n = 0; n < VoiceEngine::kVoices; ++n) {
        // An ASSERT here returns from this helper only, so a mismatch in activity skips the
        // remaining notes of this check while the test goes on.
        ASSERT_EQ(a.active(n), b.active(n)) << name << " note " << n << " at " << sample;
        // The delay networks read the envelopes, not only the samples.
        EXPECT_EQ(a.state(n), b.state(n)) << name << " note " << n << " at " << sample;
        // Row 0 is engine a and row 1 engine b; the reported index k follows the listed order, 0
        // for adsrLevel through 4 for attackCutoffDecaying.
        const float envelopes[2][5] = {
            {a.adsrLevel(n), a.toneAmpOut(n), a.attackAmpOut(n), a.toneCutoffDecaying(n), a.attackCutoffDecaying(n)},
            {b.adsrLevel(n), b.toneAmpOut(n), b.attackAmpOut(n), b.toneCutoffDecaying(n), b.attackCutoffDecaying(n)}};
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(std::bit_cast<uint32_t>(envelopes[0][k]), std::bit_cast<uint32_t>(envelopes[1][k]))
                << name << " note " << n << " envelope value " << k << " at " << sample;
        EXPECT_EQ(a.rampPosition(n), b.rampPosition(n)) << name << " note " << n;
        for (int osc = 0; osc < 3; ++osc) {
            EXPECT_EQ(std::bit_cast<uint32_t>(a.tonePhase(n, osc)), std::bit_cast<uint32_t>(b.tonePhase(n, osc)))
                << name << " note " << n << " osc " << osc << " at " << sample;
            EXPECT_EQ(std::bit_cast<uint32_t>(a.attackPhase(n, osc)),
                      std::bit_cast<uint32_t>(b.attackPhase(n, osc)))
                << name << " note " << n << " osc " << osc << " at " << sample;
        }
        // Copies of a's tone and attack filters, then b's, so layer indexes a's filter and 2 +
        // layer indexes the matching filter of b.
        const VoiceFilter filters[4] = {a.toneFilter(n), a.attackFilter(n), b.toneFilter(n), b.attackFilter(n)};
        for (int layer = 0; layer < 2; ++layer) {
            const VoiceFilter& x = filters[layer];
            const VoiceFilter& y = filters[2 + layer];
            // All thirteen fields; the reported field index counts in this order, so 4 is b0 and
            // 10 is cutoff.
            const float xs[] = {x.s1, x.s2, x.s3, x.s4, x.b0, x.b1, x.b2, x.a0, x.a1, x.a2, x.cutoff, x.cosine, x.alpha};
            const float ys[] = {y.s1, y.s2, y.s3, y.s4, y.b0, y.b1, y.b2, y.a0, y.a1, y.a2, y.cutoff, y.cosine, y.alpha};
            for (int k = 0; k < 13; ++k)
                EXPECT_EQ(std::bit_cast<uint32_t>(xs[k]), std::bit_cast<uint32_t>(ys[k]))
                    << name << " note " << n << " layer " << layer << " field " << k << " at " << sample;
        }
    }
}

void startNotes(VoiceEngine& e, std::initializer_list<int> notes, int velocity) {
    for (int n : notes) e.noteOn(n, velocity);
}

std::vector<Case> cases() {
    // Raises the shared test patch to a 128-voice limit; a case that needs a different limit sets
    // it after calling patch.
    const auto patch = [](VoiceEngine& e) {
        testsupport::applyTestPatch(e);
        e.setVoiceLimit(128);
    };
    // Notes 20 to 83, sixty-four voices. The second case gives each velocity 30 + n (50 to 113)
    // and later releases those divisible by three.
    std::vector<int> many;
    for (int n = 20; n < 84; ++n) many.push_back(n);
    return {
        {"noise, vibrato and pitch bend, odd voice count", patch,
         {{0, [](VoiceEngine& e) { startNotes(e, {36, 43, 48, 60, 67, 72, 101}, 100); }},
          {700, [](VoiceEngine& e) { e.pitchBend(100); }},
          {1500, [](VoiceEngine& e) { e.noteOff(48); e.noteOff(101); }},
          {2200, [](VoiceEngine& e) { e.noteOn(48, 20); }}},
         4000},
        {"64 voices, no noise or vibrato, attack not under the ADSR",
         [patch](VoiceEngine& e) {
             patch(e);
             // Sets noise, vibrato depth and the attack-under-ADSR option to their off values, so
             // the kernels are compared with those inputs switched off.
             e.setNoiseMix(0.0f);
             e.setVibratoDepth(0.0f);
             e.setAttackUnderAdsr(false);
         },
         {{0, [many](VoiceEngine& e) { for (int n : many) e.noteOn(n, 30 + n); }},
          {900, [many](VoiceEngine& e) { for (int n : many) if (n % 3 == 0) e.noteOff(n); }}},
         2500},
        {"one voice", patch, {{0, [](VoiceEngine& e) { e.noteOn(69, 127); }}}, 1500},
        {"stolen voices fade quickly", [patch](VoiceEngine& e) { patch(e); e.setVoiceLimit(3); },
         {{0, [](VoiceEngine& e) { startNotes(e, {40, 50, 60, 70, 80, 90}, 90); }},
          {100, [](VoiceEngine& e) { startNotes(e, {45, 55}, 60); }}},
         1200},
        {"increments past the table and negative ones take the scalar wrap",
         [patch](VoiceEngine& e) {
             patch(e);
             // Phase per hertz is 8192/rate, so at 8000 Hz each increment is about five and a half
             // times its 44100 Hz size; the multiplier gives the attack layer a negative frequency
             // ratio.
             e.setSampleRate(8000.0);
             e.setAttackFreqMult(-3.0f);
         },
         {{0, [](VoiceEngine& e) { startNotes(e, {0, 64, 120, 127}, 100); }},
          {300, [](VoiceEngine& e) { e.pitchBend(127); }},
          {600, [](VoiceEngine& e) { e.pitchBend(0); }}},
         1000},
        {"neighbours in the batch in different stages, pairs shifting as voices end",
         [patch](VoiceEngine& e) {
             patch(e);
             // At 44100 Hz these times give stages of 112, 200 and 156 samples, plus a 90-sample
             // ring-out. Events at uneven samples therefore leave neighbouring voices in different
             // stages.
             e.setAttackTime(0.002f);
             e.setDecayTime(0.004f);
             e.setReleaseTime(0.003f);
             e.setRingOutLength(90);
         },
         {{0, [](VoiceEngine& e) { startNotes(e, {50, 51}, 100); }},
          {37, [](VoiceEngine& e) { startNotes(e, {52, 53, 54}, 90); }},
          {111, [](VoiceEngine& e) { e.noteOn(55, 80); }},
          {150, [](VoiceEngine& e) { e.noteOff(51); }},
          {190, [](VoiceEngine& e) { startNotes(e, {49, 56}, 70); }},
          {260, [](VoiceEngine& e) { e.noteOff(53); e.noteOff(49); }},
          {333, [](VoiceEngine& e) { e.noteOn(51, 110); }},
          {420, [](VoiceEngine& e) { e.noteOff(50); e.noteOff(56); }},
          {700, [](VoiceEngine& e) { startNotes(e, {50, 57}, 60); }}},
         1500},
        {"held by the pedal, then released into ring-out", patch,
         {{0, [](VoiceEngine& e) { e.sustainPedal(127); startNotes(e, {30, 31, 33, 95}, 64); }},
          {200, [](VoiceEngine& e) { e.noteOff(30); e.noteOff(31); }},
          {800, [](VoiceEngine& e) { e.sustainPedal(0); }}},
         5000},
    };
}

// Each case runs on two fresh engines given identical setup and events; only the SIMD path
// differs.
TEST(SimdPath, Avx2VoicesMatchTheSse2VoicesBitForBit) {
    if (!cpuHasAvx2()) GTEST_SKIP() << "this CPU has no AVX2";
    PathGuard guard;
    for (const Case& c : cases()) {
        VoiceEngine sse2, avx2;
        c.setup(sse2);
        c.setup(avx2);
        // countdown makes due true on samples 0, 4, 8 and so on: after a due sample it is set to 4
        // and at once decremented to 3, reaching 0 three samples later.
        int countdown = 0;
        size_t next = 0;
        for (int i = 0; i < c.samples; ++i) {
            while (next < c.events.size() && c.events[next].sample == i) {
                c.events[next].apply(sse2);
                c.events[next].apply(avx2);
                ++next;
            }
            const bool due = countdown == 0;
            sse2.updateVibrato();
            avx2.updateVibrato();
            // The path is process-wide, so it is switched right before each engine renders; the
            // ASSERT checks that AVX2 was actually granted.
            selectSimdPath(SimdPath::Sse2);
            const VoiceEngine::RenderedVoices& x = sse2.renderActiveVoices(due);
            ASSERT_EQ(selectSimdPath(SimdPath::Avx2), SimdPath::Avx2);
            const VoiceEngine::RenderedVoices& y = avx2.renderActiveVoices(due);
            // Both engines must list the same notes in the same order with bit-identical samples.
            ASSERT_EQ(x.count, y.count) << c.name << " at " << i;
            for (int k = 0; k < x.count; ++k) {
                ASSERT_EQ(x.note[k], y.note[k]) << c.name << " at " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(x.sample[k]), std::bit_cast<uint32_t>(y.sample[k]))
                    << c.name << " note " << x.note[k] << " at " << i;
            }
            if (countdown == 0) countdown = 4;
            --countdown;
            sse2.advanceVibrato();
            avx2.advanceVibrato();
            // Full state is compared at i = 499, 999 and so on, and once more after the last
            // sample, so a divergence that has not yet reached the output is still caught.
            if (i % 500 == 499) expectSameState(sse2, avx2, c.name, i);
        }
        expectSameState(sse2, avx2, c.name, c.samples);
    }
}

// selectSimdPath returns the path actually in force: SSE2 is granted as asked, and AVX2 only where
// cpuHasAvx2 reports it, otherwise SSE2.
TEST(SimdPath, SelectionGrantsAvx2OnlyWhereTheCpuHasIt) {
    PathGuard guard;
    EXPECT_EQ(selectSimdPath(SimdPath::Sse2), SimdPath::Sse2);
    EXPECT_EQ(selectSimdPath(SimdPath::Avx2), cpuHasAvx2() ? SimdPath::Avx2 : SimdPath::Sse2);
}

}  // namespace
}  // namespace morvel
