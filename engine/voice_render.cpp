// One sample of the voices: the ADSR and the two layer envelopes, then the
// tone and attack layers, each three detuned oscillators through a filter.
// The voices of a sample render as one batch, step by step, and a voice's two
// layers run side by side in the two lanes of an SSE2 register (lane 0 the
// tone layer, lane 1 the attack layer), each lane doing exactly the double
// arithmetic of the single-layer code.
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/voice_engine.h"
#include "dsp/float_pair.h"
#include "dsp/simd_path.h"

namespace morvel {

namespace {

constexpr int32_t kOnsetLength = 24;          // samples of a layer envelope's onset
constexpr float kNoiseScale = 0.00006103702f;  // 2/32767: generator output to -1..1

// Slow path of a phase wrap, for steps of a table period or more and for
// negative or non-finite phases. fmod is exact, so it gives what repeated
// subtraction of 8192 would, without looping on huge values.
float wrapIntoTable(float phase) {
    if (!std::isfinite(phase)) return 0.0f;
    phase = std::fmod(phase, float(kTableSize));
    if (phase < 0.0f) {
        phase += float(kTableSize);
        if (phase >= float(kTableSize)) phase = 0.0f;
    }
    return phase;
}

// Keeps every table read in range whatever the increment; the usual case
// costs one subtraction and two compares.
float advancePhase(float phase, double increment) {
    float p = float(phase + increment);
    if (p >= float(kTableSize)) {
        p -= float(kTableSize);
        if (p >= float(kTableSize)) p = wrapIntoTable(p);
    } else if (!(p >= 0.0f)) {
        p = wrapIntoTable(p);
    }
    return p;
}

// Both families of one table entry: lane 0 odd, lane 1 full.
__m128d loadFamilies(const float* pair) { return loadFloatPairAsDoubles(pair); }

// A value of each layer, as doubles: lane 0 tone, lane 1 attack.
__m128d layers(float tone, float attack) { return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, attack, tone)); }

float lane1(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

// A layer pair as it lies in memory, as doubles: lane 0 tone, lane 1 attack.
template <typename Pair>
__m128d loadPair(const Pair& pair) {
    return loadFloatPairAsDoubles(reinterpret_cast<const float*>(&pair));
}

// Lanes 0 and 1 of v into a layer pair.
template <typename Pair>
void storePair(Pair& pair, __m128 v) {
    storeFloatPair(reinterpret_cast<float*>(&pair), v);
}

// A layer pair into lanes 0 and 1, as floats.
template <typename Pair>
__m128 loadPairAsFloats(const Pair& pair) {
    return loadFloatPair(reinterpret_cast<const float*>(&pair));
}

}  // namespace

// Each family sums oscillator 1 with the unison pair, then the two families
// are blended by the wave mix. The families run side by side, one per lane.
double VoiceEngine::unisonMix(int table, const float* phase, float unisonAmp, float waveMix,
                              float waveMixComplement) const {
    return unisonMix(table, phase, _mm_set1_pd(unisonAmp), _mm_set_pd(waveMix, waveMixComplement));
}

double VoiceEngine::unisonMix(int table, const float* phase, __m128d unisonAmp, __m128d waveMixWeights) const {
    const float* pairs = floatPairs_ + 2 * table * kTableSize;
    const __m128d e1 = loadFamilies(pairs + 2 * static_cast<int>(phase[0]));
    const __m128d e2 = loadFamilies(pairs + 2 * static_cast<int>(phase[kPhaseStride]));
    const __m128d e3 = loadFamilies(pairs + 2 * static_cast<int>(phase[2 * kPhaseStride]));
    const __m128d sum = _mm_add_pd(e1, _mm_mul_pd(unisonAmp, _mm_add_pd(e2, e3)));
    const __m128d weighted = _mm_mul_pd(sum, waveMixWeights);
    return _mm_cvtsd_f64(_mm_add_sd(weighted, _mm_unpackhi_pd(weighted, weighted)));
}

VoiceEngine::LayerPairSettings VoiceEngine::layerPairSettings() const {
    return {.unisonUp = layers(toneUnisonUp_, attackUnisonUp_),
            .unisonDown = layers(toneUnisonDown_, attackUnisonDown_),
            .pitchBend = _mm_set1_pd(pitchBendFactor_),
            .toneUnisonAmp = _mm_set1_pd(toneUnisonAmp_),
            .attackUnisonAmp = _mm_set1_pd(attackUnisonAmp_),
            .toneWaveMix = _mm_set_pd(toneWaveMix_, toneWaveMixComplement_),
            .attackWaveMix = _mm_set_pd(attackWaveMix_, attackWaveMixComplement_),
            .vibrato = vibratoValue_,
            .attackFreqFactor = attackFreqFactor_,
            .noiseMix = noiseMix_};
}

void VoiceEngine::prefetchNextRead(int table, const float* phase) const {
    const float* pairs = floatPairs_ + 2 * table * kTableSize;
    for (int osc = 0; osc < 3; ++osc) __builtin_prefetch(pairs + 2 * static_cast<int>(phase[kPhaseStride * osc]));
}

int VoiceEngine::toneTableNumber(int note) const {
    note &= 127;
    return WavetableBank::tableNumberFor(toneIncrement(note) * toneUnisonUp_);
}

int VoiceEngine::attackTableNumber(int note) const {
    note &= 127;
    return WavetableBank::tableNumberFor(attackIncrement(note, ampOut_[note].attack) * attackUnisonUp_);
}

void VoiceEngine::updateCutoff(VoiceFilter& filter, float& decaying, float decayFactor, float floor) const {
    decaying = VoiceFilter::flush(float(double(decaying) * decayFactor));
    double c = (double(decaying) + floor) / sampleRate_;
    if (c >= 0.5) c = 0.4999;
    filter.cutoff = float(c);
    filter.updateCoefficients(sine_);
}

// updateCutoff for both layers of a voice, lane 0 the tone layer, lane 1 the
// attack layer.
void VoiceEngine::updateCutoffPair(int note) {
    const __m128d decayed = _mm_mul_pd(loadPair(cutoffDecaying_[note]), loadPair(cutoffDecayFactor_[note]));
    const __m128 decaying = flushTiny4(_mm_cvtpd_ps(decayed));
    storePair(cutoffDecaying_[note], decaying);
    const __m128d floor = loadPair(cutoffFloor_[note]);
    __m128d c = _mm_div_pd(_mm_add_pd(_mm_cvtps_pd(decaying), floor), _mm_set1_pd(sampleRate_));
    const __m128d high = _mm_cmpge_pd(c, _mm_set1_pd(0.5));
    c = _mm_or_pd(_mm_and_pd(high, _mm_set1_pd(0.4999)), _mm_andnot_pd(high, c));
    const __m128 cutoff = _mm_cvtpd_ps(c);
    toneFilter_[note].cutoff = _mm_cvtss_f32(cutoff);
    attackFilter_[note].cutoff = lane1(cutoff);
    VoiceFilter::updateCoefficientsPair(toneFilter_[note], attackFilter_[note], sine_, toneCoefficients_[note],
                                        attackCoefficients_[note]);
    refreshFilterCoefficients(note);
}

float VoiceEngine::renderVoice(int note, bool filterUpdateDue) {
    if (!isNote(note)) return 0.0f;
    rendered_.count = 1;
    rendered_.note[0] = note;
    renderBatch(filterUpdateDue);
    return rendered_.sample[0];
}

const VoiceEngine::RenderedVoices& VoiceEngine::renderActiveVoices(bool filterUpdateDue) {
    // Eight flags at a time, and within a group only the set ones, lowest
    // note first: a few sounding voices should not cost a test per note.
    static_assert(std::endian::native == std::endian::little, "the first flag is the lowest byte");
    int32_t count = 0;
    for (int group = 0; group < kVoices; group += 8) {
        uint64_t flags;
        std::memcpy(&flags, &active_[group], sizeof flags);
        if (flags == 0x0101010101010101u) {  // all eight: no chain of bit searches
            for (int k = 0; k < 8; ++k) rendered_.note[count + k] = group + k;
            count += 8;
            continue;
        }
        while (flags != 0) {
            const int byte = std::countr_zero(flags) >> 3;  // the flags' bytes lie in note order
            rendered_.note[count++] = group + byte;
            flags &= ~(uint64_t{0xFF} << (8 * byte));
        }
    }
    rendered_.count = count;
    renderBatch(filterUpdateDue);
    return rendered_;
}

// Flattened: the per-voice steps it calls are inlined into its loops.
[[gnu::flatten]] void VoiceEngine::renderBatch(bool filterUpdateDue) {
    // Envelopes first: a voice that is ringing out or has ended renders silence.
    // Counts in locals: the loops' stores would otherwise make the compiler reload them.
    if (useAvx2()) {
        advanceEnvelopesAvx2();
    } else {
        const int32_t count = rendered_.count;
        int32_t sounding = 0;
        for (int32_t k = 0; k < count; ++k) {
            const int note = rendered_.note[k];
            advanceAdsr(note);
            advanceLayerAmps(note);
            rendered_.sample[k] = 0.0f;
            if (state_[note] == RingingOut || state_[note] == Finished) continue;
            soundingNote_[sounding] = note;
            soundingSlot_[sounding] = k;
            ++sounding;
        }
        soundingCount_ = sounding;
    }
    const int32_t sounding = soundingCount_;

    // The cutoffs move first: their divisions then overlap the oscillators'
    // work. The layers share nothing, so a voice's two filters, and its two
    // sets of oscillators, run side by side.
    const bool tone = toneOn_ != 0.0f, attack = attackOn_ != 0.0f;
    for (int32_t j = 0; j < sounding; ++j) layerOutput_[j] = {0.0f, 0.0f};
    if (filterUpdateDue && tone && attack && useAvx2()) {
        updateCutoffPairsAvx2();
    } else if (filterUpdateDue) {
        for (int32_t j = 0; j < sounding; ++j) {
            const int note = soundingNote_[j];
            if (tone && attack) {
                updateCutoffPair(note);
            } else if (tone) {
                updateCutoff(toneFilter_[note], cutoffDecaying_[note].tone, cutoffDecayFactor_[note].tone,
                             cutoffFloor_[note].tone);
                refreshFilterCoefficients(note);
            } else if (attack) {
                updateCutoff(attackFilter_[note], cutoffDecaying_[note].attack, cutoffDecayFactor_[note].attack,
                             cutoffFloor_[note].attack);
                refreshFilterCoefficients(note);
            }
        }
    }
    if (tone && attack && useAvx2()) {
        const LayerPairSettings settings = layerPairSettings();
        drawNoise(settings);
        renderLayerPairsAvx2(settings);
        return;
    }
    if (tone && attack) {
        const LayerPairSettings settings = layerPairSettings();
        for (int32_t j = 0; j < sounding; ++j)
            layerInputs(soundingNote_[j], settings, layerOutput_[j]);
    } else if (tone) {
        for (int32_t j = 0; j < sounding; ++j) layerOutput_[j].tone = toneLayerInput(soundingNote_[j]);
    } else if (attack) {
        for (int32_t j = 0; j < sounding; ++j) layerOutput_[j].attack = attackLayerInput(soundingNote_[j]);
    }
    for (int32_t j = 0; j < sounding; ++j) {
        const int note = soundingNote_[j];
        if (tone && attack) {
            storePair(layerOutput_[j], filterStates_[note].filterSamplePair(filterCoefficients_[note],
                                                                            loadPairAsFloats(layerOutput_[j])));
        } else if (tone) {
            layerOutput_[j].tone = filterStates_[note].filterSample(0, toneFilter_[note], layerOutput_[j].tone);
        } else if (attack) {
            layerOutput_[j].attack =
                filterStates_[note].filterSample(1, attackFilter_[note], layerOutput_[j].attack);
        }
    }

    for (int32_t j = 0; j < sounding; ++j) {
        const int note = soundingNote_[j];
        rendered_.sample[soundingSlot_[j]] = float((double(layerOutput_[j].attack) + layerOutput_[j].tone) *
                                                   levelRamp_[note][rampPosition_[note]] * levelScale_[note]);
        if (rampPosition_[note] < kRampSteps) ++rampPosition_[note];
    }
}

// Noise draws in note order, as the paired step makes them: one per sounding
// voice while the noise is mixed in, none otherwise.
void VoiceEngine::drawNoise(const LayerPairSettings& settings) {
    const int32_t sounding = soundingCount_;
    for (int32_t j = 0; j < sounding; ++j) {
        double noise = 0.0;
        if (settings.noiseMix != 0.0)  // (1 - note) is 0 for note 1 and grows with the note number
            noise = (noise_.next() * double(kNoiseScale) - 1.0) * (1 - soundingNote_[j]) * settings.noiseMix *
                    0.0078125;
        noiseLanes_[j][1] = noise;  // the tone lane stays 0
    }
}

// increments: oscillators 1, 2 and 3 of the tone layer, then of the attack layer.
void VoiceEngine::advanceVoicePhases(int note, const double (&increments)[6]) {
    float* phase = phases_[note];
    for (int osc = 0; osc < 3; ++osc) {
        phase[2 * osc] = advancePhase(phase[2 * osc], increments[osc]);
        phase[2 * osc + 1] = advancePhase(phase[2 * osc + 1], increments[3 + osc]);
    }
}

float VoiceEngine::renderVoiceOneLayerAtATime(int note, bool filterUpdateDue) {
    if (!isNote(note)) return 0.0f;
    advanceAdsr(note);
    advanceLayerAmps(note);
    if (state_[note] == RingingOut || state_[note] == Finished) return 0.0f;
    const bool tone = toneOn_ != 0.0f, attack = attackOn_ != 0.0f;
    if (filterUpdateDue) {
        if (tone)
            updateCutoff(toneFilter_[note], cutoffDecaying_[note].tone, cutoffDecayFactor_[note].tone,
                         cutoffFloor_[note].tone);
        if (attack)
            updateCutoff(attackFilter_[note], cutoffDecaying_[note].attack, cutoffDecayFactor_[note].attack,
                         cutoffFloor_[note].attack);
        refreshFilterCoefficients(note);
    }
    float toneSample = 0.0f, attackSample = 0.0f;
    if (tone) toneSample = filterStates_[note].filterSample(0, toneFilter_[note], toneLayerInput(note));
    if (attack) attackSample = filterStates_[note].filterSample(1, attackFilter_[note], attackLayerInput(note));
    const float sample = float((double(attackSample) + toneSample) * levelRamp_[note][rampPosition_[note]] *
                               levelScale_[note]);
    if (rampPosition_[note] < kRampSteps) ++rampPosition_[note];
    return sample;
}

// The layer inputs read the envelopes this sample's envelope step stored.
float VoiceEngine::toneLayerInput(int note) {
    const double i1 = toneIncrement(note);
    const double i2 = i1 * toneUnisonUp_;
    const double i3 = double(toneUnisonDown_) * i1;
    float* phase = &phases_[note][0];
    const int table = toneTable_[note].lookup(i2);
    const double x = unisonMix(table, phase, toneUnisonAmp_, toneWaveMix_, toneWaveMixComplement_) *
                     ampOut_[note].tone * adsrLevel_[note];
    phase[0] = advancePhase(phase[0], i1);
    phase[kPhaseStride] = advancePhase(phase[kPhaseStride], i2);
    phase[2 * kPhaseStride] = advancePhase(phase[2 * kPhaseStride], i3);
    prefetchNextRead(table, phase);
    return float(x);
}

float VoiceEngine::attackLayerInput(int note) {
    const float ae = ampOut_[note].attack;
    const double i1 = attackIncrement(note, ae);
    const double i2 = i1 * attackUnisonUp_;
    const double i3 = double(attackUnisonDown_) * i1;
    float* phase = &phases_[note][1];
    const int table = attackTable_[note].lookup(i2);
    const double g = attackUnderAdsr_ ? double(adsrLevel_[note]) : 1.0;
    double noise = 0.0;
    if (noiseMix_ != 0.0f) {
        // (1 - note) is 0 for note 1 and grows with the note number.
        noise = (noise_.next() * double(kNoiseScale) - 1.0) * (1 - note) * noiseMix_ * 0.0078125;
    }
    const double x =
        (unisonMix(table, phase, attackUnisonAmp_, attackWaveMix_, attackWaveMixComplement_) + noise) * g * ae;
    phase[0] = advancePhase(phase[0], i1);
    phase[kPhaseStride] = advancePhase(phase[kPhaseStride], i2);
    phase[2 * kPhaseStride] = advancePhase(phase[2 * kPhaseStride], i3);
    prefetchNextRead(table, phase);
    return float(x);
}

// toneLayerInput and attackLayerInput together, lane 0 the tone layer and
// lane 1 the attack layer: the same arithmetic, and the six phases advance
// together unless one of them needs the slow wrap.
void VoiceEngine::layerInputs(int note, const LayerPairSettings& settings, LayerPair& x) {
    const float ae = ampOut_[note].attack;
    // As toneIncrement and attackIncrement: the pitch bend is the last factor of both.
    const double attackBase = (settings.vibrato * ae + 1.0) * attackBaseIncrement_[note] * settings.attackFreqFactor;
    const __m128d i1 = _mm_mul_pd(_mm_set_pd(attackBase, toneBaseIncrement_[note]), settings.pitchBend);
    const __m128d i2 = _mm_mul_pd(i1, settings.unisonUp);
    const __m128d i3 = _mm_mul_pd(settings.unisonDown, i1);
    float* phase = phases_[note];  // t1 a1 t2 a2 t3 a3
    const float* tp = phase;
    const float* ap = phase + 1;
    const int toneTable = toneTable_[note].lookup(_mm_cvtsd_f64(i2));
    const int attackTable = attackTable_[note].lookup(_mm_cvtsd_f64(_mm_unpackhi_pd(i2, i2)));

    const double g = attackUnderAdsr_ ? double(adsrLevel_[note]) : 1.0;
    double noise = 0.0;
    if (settings.noiseMix != 0.0)  // (1 - note) is 0 for note 1 and grows with the note number
        noise = (noise_.next() * double(kNoiseScale) - 1.0) * (1 - note) * settings.noiseMix * 0.0078125;
    const double toneMix = unisonMix(toneTable, tp, settings.toneUnisonAmp, settings.toneWaveMix);
    const double attackMix = unisonMix(attackTable, ap, settings.attackUnisonAmp, settings.attackWaveMix) + noise;
    // (tone mix x tone envelope) x ADSR; (attack mix + noise) x g x attack envelope.
    const __m128d amps = loadPair(ampOut_[note]);
    storePair(x, _mm_cvtpd_ps(_mm_mul_pd(
                     _mm_mul_pd(_mm_set_pd(attackMix, toneMix), _mm_unpacklo_pd(amps, _mm_set_sd(g))),
                     _mm_move_sd(amps, _mm_set_sd(double(adsrLevel_[note]))))));

    // Oscillators 1 and 2 of both layers in one vector, oscillator 3 in
    // another, as they lie in phases_.
    const __m128 size = _mm_set1_ps(float(kTableSize));
    const __m128 zero = _mm_setzero_ps();
    const __m128 now = _mm_load_ps(phase);                                                   // t1 a1 t2 a2
    const __m128 nowThird = loadFloatPair(phase + 4);  // t3 a3 0 0
    __m128 first = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(now), i1)),
                                 _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(now, now)), i2)));
    __m128 third = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(nowThird), i3));
    first = _mm_sub_ps(first, _mm_and_ps(_mm_cmpge_ps(first, size), size));
    third = _mm_sub_ps(third, _mm_and_ps(_mm_cmpge_ps(third, size), size));
    const __m128 inRange = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(first, zero), _mm_cmplt_ps(first, size)),
                                      _mm_and_ps(_mm_cmpge_ps(third, zero), _mm_cmplt_ps(third, size)));
    if (_mm_movemask_ps(inRange) != 0xF) {
        const double toneIncrements[3] = {_mm_cvtsd_f64(i1), _mm_cvtsd_f64(i2), _mm_cvtsd_f64(i3)};
        const double attackIncrements[3] = {_mm_cvtsd_f64(_mm_unpackhi_pd(i1, i1)),
                                            _mm_cvtsd_f64(_mm_unpackhi_pd(i2, i2)),
                                            _mm_cvtsd_f64(_mm_unpackhi_pd(i3, i3))};
        for (int osc = 0; osc < 3; ++osc) {
            phase[2 * osc] = advancePhase(phase[2 * osc], toneIncrements[osc]);
            phase[2 * osc + 1] = advancePhase(phase[2 * osc + 1], attackIncrements[osc]);
        }
        prefetchNextRead(toneTable, tp);
        prefetchNextRead(attackTable, ap);
        return;
    }
    _mm_store_ps(phase, first);
    _mm_storel_pi(reinterpret_cast<__m64*>(phase + 4), third);

    // Table 39 serves every low voice and stays in cache; the tables above it
    // belong to one or two notes each and are worth asking for ahead.
    if (toneTable == kTableCount - 1 && attackTable == kTableCount - 1) return;
    alignas(16) int32_t entries[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(entries), _mm_cvttps_epi32(first));
    _mm_store_si128(reinterpret_cast<__m128i*>(entries + 4), _mm_cvttps_epi32(third));
    const float* tonePairs = floatPairs_ + 2 * toneTable * kTableSize;
    const float* attackPairs = floatPairs_ + 2 * attackTable * kTableSize;
    if (toneTable != kTableCount - 1) {
        __builtin_prefetch(tonePairs + 2 * entries[0]);
        __builtin_prefetch(tonePairs + 2 * entries[2]);
        __builtin_prefetch(tonePairs + 2 * entries[4]);
    }
    __builtin_prefetch(attackPairs + 2 * entries[1]);
    __builtin_prefetch(attackPairs + 2 * entries[3]);
    __builtin_prefetch(attackPairs + 2 * entries[5]);
}

float VoiceEngine::advanceAdsr(int note) {
    EnvelopeState& state = state_[note];
    switch (state) {
        case Attacking:
            if (attackCount_[note] >= attackLength_) state = Decaying;
            break;
        case Decaying:
            if (decayCount_[note] >= decayLength_) state = Sustaining;
            break;
        case Releasing:
            if (releaseCount_[note] >= releaseLength_) state = RingingOut;
            break;
        case QuickReleasing:
            if (quickReleaseCount_[note] >= kQuickReleaseLength) {
                endVoice(note);
                return 0.0f;
            }
            break;
        case RingingOut:
            if (ringOutCount_[note] >= ringOutLength_) {
                endVoice(note);
                return 0.0f;
            }
            break;
        case Sustaining:
            break;
        case Finished:
        default:
            active_[note] = 0;
            adsrLevel_[note] = 0.0f;
            return 0.0f;
    }

    double level = 0.0;
    switch (state) {
        case Attacking:  // a straight line from the level at note start to 1
            level = double(attackCount_[note]) * attackSlope_[note] + attackStart_[note];
            ++attackCount_[note];
            break;
        case Decaying:
            level = 1.0 - double(decayCount_[note]) * decaySlope_[note];
            ++decayCount_[note];
            break;
        case Sustaining:  // read live: moving "Sustain" moves held notes
            level = sustainLevel_;
            break;
        case Releasing:
            releaseFraction_ = float(1.0 - double(releaseCount_[note]) / releaseLength_);
            level = double(releaseFraction_) * releaseStart_[note];
            ++releaseCount_[note];
            break;
        case QuickReleasing:
            releaseFraction_ = float(1.0 - double(quickReleaseCount_[note]) / kQuickReleaseLength);
            level = double(releaseFraction_) * releaseStart_[note];
            ++quickReleaseCount_[note];
            break;
        case RingingOut:
            releaseFraction_ = 0.0f;
            ++ringOutCount_[note];
            break;
        default:
            break;
    }
    adsrLevel_[note] = float(level);
    return adsrLevel_[note];
}

// The two layer envelopes side by side, lane 0 the tone layer, lane 1 the
// attack layer: a 24-sample onset toward Amp Max, then an exponential decay
// toward Amp Min, faded by the release fraction once released.
void VoiceEngine::advanceLayerAmps(int note) {
    const EnvelopeState state = state_[note];
    __m128d out;
    if (state == Attacking && attackCount_[note] < kOnsetLength) {
        out = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(double(attackCount_[note])),
                                    layers(toneAmpOnsetSlope_[note], attackAmpOnsetSlope_[note])),
                         layers(toneAmpOnsetStart_[note], attackAmpOnsetStart_[note]));
    } else if (state == RingingOut) {
        out = _mm_setzero_pd();
    } else {
        const __m128 decaying = flushTiny4(
            _mm_cvtpd_ps(_mm_mul_pd(loadPair(ampDecaying_[note]), loadPair(ampDecayFactor_[note]))));
        storePair(ampDecaying_[note], decaying);
        out = _mm_add_pd(_mm_cvtps_pd(decaying), loadPair(ampMin_));
        if (state == Releasing || state == QuickReleasing) out = _mm_mul_pd(out, _mm_set1_pd(releaseFraction_));
    }
    storePair(ampOut_[note], _mm_cvtpd_ps(out));
}

}  // namespace morvel
