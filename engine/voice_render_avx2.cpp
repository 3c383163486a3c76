// The voices' two layers, filters and level for CPUs with AVX2: two voices per
// 256-bit register, lanes (voice a tone, voice a attack, voice b tone, voice b
// attack), each lane the double arithmetic of the paired SSE2 step in
// voice_render.cpp, so both give the same bytes.
//
// Built with -mavx2 and floating-point contraction off (a fused multiply-add
// rounds once where the SSE2 code rounds twice). This file calls no inline
// function of the engine's headers: an out-of-line copy of one, built for
// AVX2, could be the copy the linker keeps for the SSE2 code as well. It
// reads the engine's data and calls out-of-line members only; the suite
// checks that its object defines no shared (weak) symbol.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "dsp/flush_tiny.h"
#include "engine/voice_engine.h"

namespace morvel {

namespace {

// The kernels' loops are limited by the one unit that shuffles lanes, so
// values are put together from loads and blends where that can be done:
// a load that repeats what it reads across the register costs no shuffle,
// and a blend runs on any vector unit.

// p[0], p[1] in lanes 0 and 1 and again in lanes 2 and 3 (through memcpy:
// the floats are read as one 8-byte value without breaking aliasing rules).
inline __m128 loadPairTwice(const float* p) {
    double bits;
    std::memcpy(&bits, p, sizeof bits);
    return _mm_castpd_ps(_mm_set1_pd(bits));
}

// Lanes 0 and 1: a[0], a[1]; lanes 2 and 3: b[0], b[1].
inline __m128 loadTwoPairs(const float* a, const float* b) {
    return _mm_blend_ps(loadPairTwice(a), loadPairTwice(b), 0b1100);
}

// a, b, c, d in lanes 0 to 3.
inline __m128 loadFour(const float* a, const float* b, const float* c, const float* d) {
    return _mm_blend_ps(_mm_blend_ps(_mm_broadcast_ss(a), _mm_broadcast_ss(b), 0b0010),
                        _mm_blend_ps(_mm_broadcast_ss(c), _mm_broadcast_ss(d), 0b1000), 0b1100);
}

inline void storeTwoPairs(float* a, float* b, __m128 v, bool storeB) {
    _mm_storel_pi(reinterpret_cast<__m64*>(a), v);
    if (storeB) _mm_storeh_pi(reinterpret_cast<__m64*>(b), v);
}

// flushTiny on each lane (kept here rather than shared: see the top).
inline __m128 flushTiny(__m128 v) {
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kTinyBound)), v);
}

// Both halves from a pair of doubles each.
inline __m256d halves(const __m128d& a, const __m128d& b) { return _mm256_set_m128d(b, a); }

constexpr int kAttackLanes = 0b1010;  // blend immediate: lanes 1 and 3

// The table offsets, stored as one vector, are read back one by one from
// memory. Left to itself the compiler takes each out of the register with
// an extract, and those compete with the loop's conversions and shuffles
// for the one unit that does them; the loads go to ports of their own.
template <size_t kCount>
inline void readThroughMemory(int32_t (&offsets)[kCount]) {
    asm("" : "+m"(offsets));
}

}  // namespace

// Per pair of sounding voices: increments and table numbers, the three table
// reads of each layer, the unison and family mix, the envelopes, the phase
// advance; then, pair by pair again, the two filters and the level. An odd
// last voice runs as a pair with itself and stores one half.
void VoiceEngine::renderLayerPairsAvx2(const LayerPairSettings& settings) {
    const int32_t sounding = soundingCount_;
    const __m256d attackMask = _mm256_castsi256_pd(_mm256_set_epi64x(-1, 0, -1, 0));
    const __m256d vibrato = _mm256_and_pd(_mm256_set1_pd(settings.vibrato), attackMask);  // 0 on tone lanes
    const __m256d freqFactor = _mm256_blend_pd(_mm256_set1_pd(1.0), _mm256_set1_pd(settings.attackFreqFactor),
                                               kAttackLanes);
    const __m256d pitchBend = halves(settings.pitchBend, settings.pitchBend);
    const __m256d unisonUp = halves(settings.unisonUp, settings.unisonUp);
    const __m256d unisonDown = halves(settings.unisonDown, settings.unisonDown);
    const __m256d toneUnisonAmp = halves(settings.toneUnisonAmp, settings.toneUnisonAmp);
    const __m256d attackUnisonAmp = halves(settings.attackUnisonAmp, settings.attackUnisonAmp);
    const __m256d toneWaveMix = halves(settings.toneWaveMix, settings.toneWaveMix);
    const __m256d attackWaveMix = halves(settings.attackWaveMix, settings.attackWaveMix);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m128 size = _mm_set1_ps(float(kTableSize));
    const __m128 zeroFloats = _mm_setzero_ps();
    const bool underAdsr = attackUnderAdsr_;
    const float* pairs = floatPairs_;

    for (int32_t j = 0; j < sounding; j += 2) {
        const bool storeB = j + 1 < sounding;
        const int a = soundingNote_[j];
        const int b = storeB ? soundingNote_[j + 1] : a;

        // Increments: tone lanes base x pitch bend; attack lanes
        // ((vibrato x attack envelope + 1) x base x frequency factor) x pitch
        // bend. On tone lanes the vibrato term is 0 and the factor 1, which
        // leave the base as it is.
        const __m256d amps = _mm256_cvtps_pd(loadTwoPairs(&ampOut_[a].tone, &ampOut_[b].tone));
        const __m256d base = _mm256_blend_pd(_mm256_broadcast_sd(&baseIncrementAsDouble_[a]),
                                             _mm256_broadcast_sd(&baseIncrementAsDouble_[b]), 0b1100);
        const __m256d vibratoFactor = _mm256_add_pd(_mm256_mul_pd(vibrato, _mm256_and_pd(amps, attackMask)), one);
        const __m256d i1 = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(vibratoFactor, base), freqFactor), pitchBend);
        const __m256d i2 = _mm256_mul_pd(i1, unisonUp);
        const __m256d i3 = _mm256_mul_pd(unisonDown, i1);

        // Table numbers as WavetableBank::tableNumberFor gives them: the
        // magnitude by comparison (-0 stays -0 and, as 0 lies in no range,
        // is chosen afresh: table 0), NaN likewise (table 0). Inside the
        // range the voice's table serves, the table stays.
        const __m256d negative = _mm256_cmp_pd(i2, zero, _CMP_LT_OQ);
        const __m256d magnitude = _mm256_blendv_pd(i2, _mm256_xor_pd(i2, signBit), negative);
        const __m256d kept = _mm256_and_pd(
            _mm256_cmp_pd(magnitude, halves(_mm_load_pd(tableLow_[a]), _mm_load_pd(tableLow_[b])), _CMP_GE_OQ),
            _mm256_cmp_pd(magnitude, halves(_mm_load_pd(tableHigh_[a]), _mm_load_pd(tableHigh_[b])), _CMP_LE_OQ));
        __m128i tables;
        if (_mm256_movemask_pd(kept) == 0xF) {
            tables = _mm_castps_si128(loadTwoPairs(reinterpret_cast<const float*>(tableChoice_[a]),
                                                   reinterpret_cast<const float*>(tableChoice_[b])));
        } else {
            const __m256d harmonics = _mm256_div_pd(_mm256_set1_pd(4096.0), magnitude);
            const __m256d limited = _mm256_and_pd(
                _mm256_blendv_pd(harmonics, _mm256_set1_pd(39.0),
                                 _mm256_cmp_pd(harmonics, _mm256_set1_pd(39.0), _CMP_GE_OQ)),
                _mm256_cmp_pd(harmonics, zero, _CMP_GE_OQ));
            tables = _mm256_cvttpd_epi32(limited);  // a tone, a attack, b tone, b attack
            alignas(16) int32_t chosen[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(chosen), tables);
            for (int lane = 0; lane < (storeB ? 4 : 2); ++lane) {
                const int note = lane < 2 ? a : b;
                const int layer = lane & 1;
                tableChoice_[note][layer] = chosen[lane];
                tableLow_[note][layer] = tableRanges_.low[chosen[lane]];
                tableHigh_[note][layer] = tableRanges_.high[chosen[lane]];
            }
        }
        const __m128i tableOffsets = _mm_slli_epi32(tables, 14);  // 2 x 8192 doubles per table

        // Three oscillators: each one's phases of both voices in one vector.
        const __m128 phase1 = loadTwoPairs(&phases_[a][0], &phases_[b][0]);
        const __m128 phase2 = loadTwoPairs(&phases_[a][2], &phases_[b][2]);
        const __m128 phase3 = loadTwoPairs(&phases_[a][4], &phases_[b][4]);
        __m256d toneSum, attackSum;
        {
            alignas(16) int32_t at[12];
            _mm_store_si128(reinterpret_cast<__m128i*>(at),
                            _mm_add_epi32(tableOffsets, _mm_slli_epi32(_mm_cvttps_epi32(phase1), 1)));
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 4),
                            _mm_add_epi32(tableOffsets, _mm_slli_epi32(_mm_cvttps_epi32(phase2), 1)));
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 8),
                            _mm_add_epi32(tableOffsets, _mm_slli_epi32(_mm_cvttps_epi32(phase3), 1)));
            readThroughMemory(at);
            // {odd, full} of each read: tone reads of a and b, attack reads of a and b.
            const auto entries = [&](int k, int lane) {
                return _mm256_cvtps_pd(loadTwoPairs(pairs + at[k + lane], pairs + at[k + lane + 2]));
            };
            const __m256d t1 = entries(0, 0), t2 = entries(4, 0), t3 = entries(8, 0);
            const __m256d a1 = entries(0, 1), a2 = entries(4, 1), a3 = entries(8, 1);
            toneSum = _mm256_mul_pd(_mm256_add_pd(t1, _mm256_mul_pd(toneUnisonAmp, _mm256_add_pd(t2, t3))),
                                    toneWaveMix);
            attackSum = _mm256_mul_pd(_mm256_add_pd(a1, _mm256_mul_pd(attackUnisonAmp, _mm256_add_pd(a2, a3))),
                                      attackWaveMix);
        }
        // odd x complement + full x mix of each layer: a tone, a attack, b tone, b attack.
        __m256d mix = _mm256_hadd_pd(toneSum, attackSum);
        // The sum is kept on the attack lanes only: the tone lanes' mix stays
        // exactly as it is whatever the host's denormal modes.
        const __m256d noise = _mm256_load_pd(noiseLanes_[j]);  // j is even: both voices' lanes
        mix = _mm256_blend_pd(mix, _mm256_add_pd(mix, noise), kAttackLanes);
        // (tone mix x tone envelope) x ADSR; (attack mix + noise) x g x attack envelope.
        const __m256d adsr = _mm256_cvtps_pd(
            _mm_blend_ps(_mm_broadcast_ss(&adsrLevel_[a]), _mm_broadcast_ss(&adsrLevel_[b]), 0b1100));
        const __m256d g = underAdsr ? adsr : one;
        const __m256d x = _mm256_mul_pd(_mm256_mul_pd(mix, _mm256_blend_pd(amps, g, kAttackLanes)),
                                        _mm256_blend_pd(adsr, amps, kAttackLanes));
        const __m128 input = _mm256_cvtpd_ps(x);

        // Phases move on; a step of a table period or more, or a phase outside
        // the table, takes the scalar wrap for both voices.
        __m128 next1 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(phase1), i1));
        __m128 next2 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(phase2), i2));
        __m128 next3 = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(phase3), i3));
        next1 = _mm_sub_ps(next1, _mm_and_ps(_mm_cmpge_ps(next1, size), size));
        next2 = _mm_sub_ps(next2, _mm_and_ps(_mm_cmpge_ps(next2, size), size));
        next3 = _mm_sub_ps(next3, _mm_and_ps(_mm_cmpge_ps(next3, size), size));
        const __m128 inRange = _mm_and_ps(
            _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(next1, zeroFloats), _mm_cmplt_ps(next1, size)),
                       _mm_and_ps(_mm_cmpge_ps(next2, zeroFloats), _mm_cmplt_ps(next2, size))),
            _mm_and_ps(_mm_cmpge_ps(next3, zeroFloats), _mm_cmplt_ps(next3, size)));
        if (_mm_movemask_ps(inRange) == 0xF) {
            storeTwoPairs(&phases_[a][0], &phases_[b][0], next1, storeB);
            storeTwoPairs(&phases_[a][2], &phases_[b][2], next2, storeB);
            storeTwoPairs(&phases_[a][4], &phases_[b][4], next3, storeB);
            // Table 39 serves every low voice and stays in cache; the reads
            // of the tables above it are worth asking for ahead.
            alignas(16) int32_t table[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(table), tables);
            readThroughMemory(table);
            if ((table[0] & table[1] & table[2] & table[3]) != kTableCount - 1) {
                alignas(16) int32_t at[12];
                _mm_store_si128(reinterpret_cast<__m128i*>(at),
                                _mm_add_epi32(tableOffsets, _mm_slli_epi32(_mm_cvttps_epi32(next1), 1)));
                _mm_store_si128(reinterpret_cast<__m128i*>(at + 4),
                                _mm_add_epi32(tableOffsets, _mm_slli_epi32(_mm_cvttps_epi32(next2), 1)));
                _mm_store_si128(reinterpret_cast<__m128i*>(at + 8),
                                _mm_add_epi32(tableOffsets, _mm_slli_epi32(_mm_cvttps_epi32(next3), 1)));
                readThroughMemory(at);
                for (int lane = 0; lane < 4; ++lane) {
                    if (table[lane] == kTableCount - 1) continue;
                    __builtin_prefetch(pairs + at[lane]);
                    __builtin_prefetch(pairs + at[lane + 4]);
                    __builtin_prefetch(pairs + at[lane + 8]);
                }
            }
        } else {
            alignas(32) double step[3][4];
            _mm256_store_pd(step[0], i1);
            _mm256_store_pd(step[1], i2);
            _mm256_store_pd(step[2], i3);
            advanceVoicePhases(a, {step[0][0], step[1][0], step[2][0], step[0][1], step[1][1], step[2][1]});
            if (storeB)
                advanceVoicePhases(b, {step[0][2], step[1][2], step[2][2], step[0][3], step[1][3], step[2][3]});
        }

        storeTwoPairs(&layerOutput_[j].tone, &layerOutput_[j + 1].tone, input, storeB);
    }

    // The filters and the level, in a second pass: the first pass's table
    // reads then overlap across voices instead of waiting behind filters.
    for (int32_t j = 0; j < sounding; j += 2) {
        const bool storeB = j + 1 < sounding;
        const int a = soundingNote_[j];
        const int b = storeB ? soundingNote_[j + 1] : a;
        const __m128 input = loadTwoPairs(&layerOutput_[j].tone, &layerOutput_[storeB ? j + 1 : j].tone);

        // Both voices' two filters: states s1 s1' s2 s2' | s3 s3' s4 s4' per voice.
        float* statesA = filterStates_[a].s;
        float* statesB = filterStates_[b].s;
        const __m256d S1 = _mm256_cvtps_pd(loadTwoPairs(statesA, statesB));
        const __m256d S2 = _mm256_cvtps_pd(loadTwoPairs(statesA + 2, statesB + 2));
        const __m256d S3 = _mm256_cvtps_pd(loadTwoPairs(statesA + 4, statesB + 4));
        const __m256d S4 = _mm256_cvtps_pd(loadTwoPairs(statesA + 6, statesB + 6));
        const FilterPairCoefficients& ca = filterCoefficients_[a];
        const FilterPairCoefficients& cb = filterCoefficients_[b];
        const __m256d B0 = halves(ca.b0, cb.b0), B1 = halves(ca.b1, cb.b1), B2 = halves(ca.b2, cb.b2);
        const __m256d A1 = halves(ca.a1, cb.a1), A2 = halves(ca.a2, cb.a2);
        const __m256d in = _mm256_cvtps_pd(input);

        const __m256d y1 = _mm256_add_pd(_mm256_mul_pd(B0, in), S1);
        const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(B1, in), S2), _mm256_mul_pd(A1, y1));
        const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(B2, in), _mm256_mul_pd(A2, y1));
        const __m256d in2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(y1));
        const __m256d y2 = _mm256_add_pd(_mm256_mul_pd(B0, in2), S3);
        const __m256d n3 = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(B1, in2), S4), _mm256_mul_pd(A1, y2));
        const __m256d n4 = _mm256_sub_pd(_mm256_mul_pd(B2, in2), _mm256_mul_pd(A2, y2));
        const __m128 f1 = flushTiny(_mm256_cvtpd_ps(n1)), f2 = flushTiny(_mm256_cvtpd_ps(n2));
        const __m128 f3 = flushTiny(_mm256_cvtpd_ps(n3)), f4 = flushTiny(_mm256_cvtpd_ps(n4));
        // Pair by pair: a store of a register half needs no shuffle.
        storeTwoPairs(statesA, statesB, f1, storeB);
        storeTwoPairs(statesA + 2, statesB + 2, f2, storeB);
        storeTwoPairs(statesA + 4, statesB + 4, f3, storeB);
        storeTwoPairs(statesA + 6, statesB + 6, f4, storeB);

        // (attack + tone) x level x level scale, the filtered layers as floats.
        // Attack first, as the SSE2 step adds them (the order decides which
        // NaN comes out when both are NaN).
        // One swap within each half and an add give each voice's sum in
        // lanes 0 and 2, attack as the first operand; a horizontal add would
        // cost the shuffle unit twice more.
        const __m256d out = _mm256_cvtps_pd(_mm256_cvtpd_ps(y2));
        const __m256d sum = _mm256_add_pd(_mm256_permute_pd(out, 0b0101), out);  // a in lane 0, b in lane 2
        rendered_.sample[soundingSlot_[j]] = float(_mm256_cvtsd_f64(sum) * levelRamp_[a][rampPosition_[a]] *
                                                   levelScale_[a]);
        if (rampPosition_[a] < kRampSteps) ++rampPosition_[a];
        if (storeB) {
            rendered_.sample[soundingSlot_[j + 1]] =
                float(_mm_cvtsd_f64(_mm256_extractf128_pd(sum, 1)) * levelRamp_[b][rampPosition_[b]] *
                      levelScale_[b]);
            if (rampPosition_[b] < kRampSteps) ++rampPosition_[b];
        }
    }
}

// A voice that decays toward or holds its sustain level touches nothing
// another voice reads, so two such neighbours may share a register without
// changing what either gives: the ADSR is advanceAdsr's for these two stages,
// voice by voice, and each lane does advanceLayerAmps' double arithmetic for
// a voice that is not released.
void VoiceEngine::advanceEnvelopesAvx2() {
    const int32_t count = rendered_.count;
    const __m256d ampMin = _mm256_cvtps_pd(loadPairTwice(&ampMin_.tone));
    const auto holdsOrDecays = [this](int note) { return state_[note] == Decaying || state_[note] == Sustaining; };
    const auto advanceHeldAdsr = [this](int note) {
        if (state_[note] == Decaying && decayCount_[note] >= decayLength_) state_[note] = Sustaining;
        double level;
        if (state_[note] == Sustaining) {
            level = sustainLevel_;
        } else {
            level = 1.0 - double(decayCount_[note]) * decaySlope_[note];
            ++decayCount_[note];
        }
        adsrLevel_[note] = float(level);
    };
    int32_t sounding = 0;
    for (int32_t k = 0; k < count;) {
        const int a = rendered_.note[k];
        if (k + 1 < count && holdsOrDecays(a) && holdsOrDecays(rendered_.note[k + 1])) {
            const int b = rendered_.note[k + 1];
            advanceHeldAdsr(a);
            advanceHeldAdsr(b);
            const __m256d decayed =
                _mm256_mul_pd(_mm256_cvtps_pd(loadTwoPairs(&ampDecaying_[a].tone, &ampDecaying_[b].tone)),
                              _mm256_cvtps_pd(loadTwoPairs(&ampDecayFactor_[a].tone, &ampDecayFactor_[b].tone)));
            const __m128 decaying = flushTiny(_mm256_cvtpd_ps(decayed));
            storeTwoPairs(&ampDecaying_[a].tone, &ampDecaying_[b].tone, decaying, true);
            storeTwoPairs(&ampOut_[a].tone, &ampOut_[b].tone,
                          _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(decaying), ampMin)), true);
            rendered_.sample[k] = 0.0f;
            rendered_.sample[k + 1] = 0.0f;
            soundingNote_[sounding] = a;
            soundingSlot_[sounding] = k;
            soundingNote_[sounding + 1] = b;
            soundingSlot_[sounding + 1] = k + 1;
            sounding += 2;
            k += 2;
            continue;
        }
        advanceAdsr(a);
        advanceLayerAmps(a);
        rendered_.sample[k] = 0.0f;
        if (state_[a] != RingingOut && state_[a] != Finished) {
            soundingNote_[sounding] = a;
            soundingSlot_[sounding] = k;
            ++sounding;
        }
        ++k;
    }
    soundingCount_ = sounding;
}

// updateCutoffPair for two voices at once, lanes (a tone, a attack, b tone,
// b attack): the cutoff decay and its division, the table reads and the four
// divisions of the coefficients, each a single AVX2 division for all four
// filters. A pair of voices reuses what its filters' RecentCoefficients keep
// only when all four still apply; otherwise all four are derived, which gives
// exactly what reusing would (the coefficients depend on nothing but the two
// table entries and q) and keeps exactly what the SSE2 step keeps.
void VoiceEngine::updateCutoffPairsAvx2() {
    const int32_t sounding = soundingCount_;
    const __m256d rate = _mm256_set1_pd(sampleRate_);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d tableSize = _mm256_set1_pd(8192.0);
    const __m256d quarter = _mm256_set1_pd(0.25);
    const __m128i quarterTable = _mm_set1_epi32(2048);
    for (int32_t j = 0; j < sounding; j += 2) {
        const bool storeB = j + 1 < sounding;
        const int a = soundingNote_[j];
        const int b = storeB ? soundingNote_[j + 1] : a;
        VoiceFilter* const filter[4] = {&toneFilter_[a], &attackFilter_[a], &toneFilter_[b], &attackFilter_[b]};
        RecentCoefficients* const recent[4] = {&toneCoefficients_[a], &attackCoefficients_[a],
                                               &toneCoefficients_[b], &attackCoefficients_[b]};

        const __m256d decayed =
            _mm256_mul_pd(_mm256_cvtps_pd(loadTwoPairs(&cutoffDecaying_[a].tone, &cutoffDecaying_[b].tone)),
                          _mm256_cvtps_pd(loadTwoPairs(&cutoffDecayFactor_[a].tone, &cutoffDecayFactor_[b].tone)));
        const __m128 decaying = flushTiny(_mm256_cvtpd_ps(decayed));
        storeTwoPairs(&cutoffDecaying_[a].tone, &cutoffDecaying_[b].tone, decaying, storeB);
        const __m256d floor = _mm256_cvtps_pd(loadTwoPairs(&cutoffFloor_[a].tone, &cutoffFloor_[b].tone));
        __m256d c = _mm256_div_pd(_mm256_add_pd(_mm256_cvtps_pd(decaying), floor), rate);
        c = _mm256_blendv_pd(c, _mm256_set1_pd(0.4999), _mm256_cmp_pd(c, _mm256_set1_pd(0.5), _CMP_GE_OQ));
        // The table reads stay inside the table only for a cutoff in 0..0.5:
        // above it counts as 0.4999, NaN and below as 0.
        __m128 cutoff = _mm256_cvtpd_ps(c);
        const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(cutoff, _mm_setzero_ps()), _mm_cmple_ps(cutoff, _mm_set1_ps(0.5f)));
        const __m128 outside = _mm_and_ps(_mm_cmpgt_ps(cutoff, _mm_set1_ps(0.5f)), _mm_set1_ps(0.4999f));
        cutoff = _mm_blendv_ps(outside, cutoff, inRange);
        const __m256d cutoffD = _mm256_cvtps_pd(cutoff);
        const __m128i sineAt = _mm256_cvttpd_epi32(_mm256_mul_pd(cutoffD, tableSize));
        const __m128i cosineAt = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(cutoffD, quarter), tableSize));
        // An entry is kept only where the cosine entry lies exactly 2048 further on.
        const __m128i entry = _mm_blendv_epi8(_mm_set1_epi32(-1), sineAt,
                                              _mm_cmpeq_epi32(cosineAt, _mm_add_epi32(sineAt, quarterTable)));
        alignas(16) int32_t entries[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(entries), entry);
        alignas(16) float cutoffs[4];
        _mm_store_ps(cutoffs, cutoff);
        const __m128 q = loadFour(&filter[0]->q, &filter[1]->q, &filter[2]->q, &filter[3]->q);
        alignas(16) uint32_t qBits[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(qBits), _mm_castps_si128(q));
        bool reuse = true;
        for (int f = 0; f < 4; ++f) {
            filter[f]->cutoff = cutoffs[f];
            reuse = reuse && entries[f] >= 0 && recent[f]->entry == entries[f] && recent[f]->qBits == qBits[f];
        }

        if (reuse) {
            // Filter by filter as they are kept: putting the kept values of
            // four filters side by side first would cost more than it saves.
            for (int f = 0; f < (storeB ? 4 : 2); ++f) filter[f]->reuseCoefficients(*recent[f]);
            // The filter step's doubles, lane 0 the tone filter, lane 1 the attack filter.
            const auto pair = [](const float& tone, const float& attack) {
                return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(&tone), _mm_load_ss(&attack)));
            };
            for (int v = 0; v < (storeB ? 2 : 1); ++v) {
                const RecentCoefficients& tone = *recent[2 * v];
                const RecentCoefficients& attack = *recent[2 * v + 1];
                FilterPairCoefficients& c = filterCoefficients_[v == 0 ? a : b];
                c.b0 = c.b2 = pair(tone.b0, attack.b0);
                c.b1 = pair(tone.b1, attack.b1);
                c.a1 = pair(tone.a1, attack.a1);
                c.a2 = pair(tone.a2, attack.a2);
            }
            continue;
        }
        __m128 cosine, alpha, a0, b0, b1, a1, a2;
        {
            cosine = _mm_i32gather_ps(sine_, cosineAt, 4);
            const __m256d sine = _mm256_cvtps_pd(_mm_i32gather_ps(sine_, sineAt, 4));
            const __m256d cosineD = _mm256_cvtps_pd(cosine);
            alpha = _mm256_cvtpd_ps(_mm256_div_pd(sine, _mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_cvtps_pd(q))));
            const __m256d alphaD = _mm256_cvtps_pd(alpha);
            a0 = _mm256_cvtpd_ps(_mm256_add_pd(one, alphaD));
            const __m256d a0D = _mm256_cvtps_pd(a0);
            // b0 is half of b1's quotient: halving a double is exact.
            const __m256d b1Quotient = _mm256_div_pd(_mm256_sub_pd(one, cosineD), a0D);
            b0 = _mm256_cvtpd_ps(_mm256_mul_pd(b1Quotient, _mm256_set1_pd(0.5)));
            b1 = _mm256_cvtpd_ps(b1Quotient);
            a1 = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), cosineD), a0D));
            a2 = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(one, alphaD), a0D));
        }
        alignas(16) float values[7][4];
        _mm_store_ps(values[0], cosine);
        _mm_store_ps(values[1], alpha);
        _mm_store_ps(values[2], a0);
        _mm_store_ps(values[3], b0);
        _mm_store_ps(values[4], b1);
        _mm_store_ps(values[5], a1);
        _mm_store_ps(values[6], a2);
        for (int f = 0; f < (storeB ? 4 : 2); ++f) {
            VoiceFilter& x = *filter[f];
            x.cosine = values[0][f];
            x.alpha = values[1][f];
            x.a0 = values[2][f];
            x.b0 = x.b2 = values[3][f];
            x.b1 = values[4][f];
            x.a1 = values[5][f];
            x.a2 = values[6][f];
            *recent[f] = {.entry = entries[f], .qBits = qBits[f], .b0 = values[3][f], .b1 = values[4][f],
                          .a0 = values[2][f], .a1 = values[5][f], .a2 = values[6][f], .cosine = values[0][f],
                          .alpha = values[1][f]};
        }
        // The filter step's doubles, lane 0 the tone filter, lane 1 the attack filter.
        const __m256d B0 = _mm256_cvtps_pd(b0), B1 = _mm256_cvtps_pd(b1);
        const __m256d A1 = _mm256_cvtps_pd(a1), A2 = _mm256_cvtps_pd(a2);
        FilterPairCoefficients& ca = filterCoefficients_[a];
        ca.b0 = ca.b2 = _mm256_castpd256_pd128(B0);
        ca.b1 = _mm256_castpd256_pd128(B1);
        ca.a1 = _mm256_castpd256_pd128(A1);
        ca.a2 = _mm256_castpd256_pd128(A2);
        if (storeB) {
            FilterPairCoefficients& cb = filterCoefficients_[b];
            cb.b0 = cb.b2 = _mm256_extractf128_pd(B0, 1);
            cb.b1 = _mm256_extractf128_pd(B1, 1);
            cb.a1 = _mm256_extractf128_pd(A1, 1);
            cb.a2 = _mm256_extractf128_pd(A2, 1);
        }
    }
}

}  // namespace morvel
