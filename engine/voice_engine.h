// VoiceEngine: the 128 voices, one per MIDI note number. Allocation against
// the voice limit, the per-voice envelopes, two layers of three detuned
// wavetable oscillators with their filters, the shared vibrato and the noise.
//
// Per-voice state is a set of parallel fixed arrays indexed by note number;
// nothing here allocates. Parameter setters derive everything the per-sample
// path reads, so renderVoice does only table reads, multiplies and adds. The
// render loop renders all active voices of a sample as one batch
// (renderActiveVoices), which gives exactly what renderVoice per voice gives.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "engine/allocation_ring.h"
#include "engine/envelope_state.h"
#include "engine/noise_generator.h"
#include "engine/voice_filter.h"
#include "engine/wavetable_bank.h"

namespace morvel {

class VoiceEngine {
public:
    static constexpr int kVoices = 128;
    static constexpr int kRampSteps = 64;             // level ramp entries before the held value
    static constexpr int32_t kQuickReleaseLength = 24;
    static constexpr int32_t kMinStageLength = 24;    // every ADSR stage lasts at least this long

    VoiceEngine();

    // Sample rate: rates that are not finite or below 1 Hz are ignored (the
    // previous rate stays). Re-derives the ADSR stage lengths; the per-note
    // decay tables and the vibrato keep the values of their last setter call.
    void setSampleRate(double rate);

    // Parameter setters take the raw value v as the host sent it. Hostile
    // values never make the per-sample path unsafe: NaN counts as 0 and
    // magnitudes are limited to kRawLimit before any derivation.
    static constexpr float kRawLimit = 1000.0f;
    void setToneOn(float v);
    void setAttackOn(float v);
    void setToneUnisonDiff(float v);
    void setAttackUnisonDiff(float v);
    void setToneUnisonAmp(float v);
    void setAttackUnisonAmp(float v);
    void setToneWaveMix(float v);
    void setAttackWaveMix(float v);
    void setAttackFreqMult(float v);
    void setNoiseMix(float v);
    void setVibratoRate(float v);
    void setVibratoDepth(float v);
    void setToneAmpMax(float v);
    void setToneAmpMin(float v);
    void setAttackAmpMax(float v);
    void setAttackAmpMin(float v);
    void setToneAmpDecay(float v);
    void setAttackAmpDecay(float v);
    void setToneCutoffMax(float v);
    void setToneCutoffMin(float v);
    void setAttackCutoffMax(float v);
    void setAttackCutoffMin(float v);
    void setToneCutoffDecay(float v);
    void setAttackCutoffDecay(float v);
    void setToneResonance(float v);
    void setAttackResonance(float v);
    void setAttackTime(float v);
    void setDecayTime(float v);
    void setReleaseTime(float v);
    float setSustain(float v);  // returns the value now in force
    void setAttackUnderAdsr(bool on) { attackUnderAdsr_ = on; }
    void setAftertouch(bool on) { aftertouch_ = on; }
    void setVoiceLimit(int32_t limit) { voiceLimit_ = limit; }
    int32_t voiceLimit() const { return voiceLimit_; }
    void setRingOutLength(int32_t samples) { ringOutLength_ = samples; }

    // MIDI-driven operations. Note numbers outside 0..127 and data bytes
    // outside their MIDI range are ignored.
    // Returns true for a fresh start of an idle voice: the caller then clears
    // that voice's delay network.
    bool startNote(int note, int velocity);
    // The note-on and note-off rules of the MIDI message table: velocity 0 is
    // a note-off, and a note-off reaches only a sounding voice. noteOn returns
    // what startNote returns (false when nothing started).
    bool noteOn(int note, int velocity);
    void noteOff(int note);
    void releaseNote(int note);
    void sustainPedal(int value);             // 65..127 holds, 0..63 lets go, 64 nothing
    void polyPressure(int note, int value);   // only with aftertouch on
    void channelPressure(int value);          // only with aftertouch on
    void pitchBend(int data2);                // coarse byte 0..127
    void allNotesOff();                       // silence now; the ring keeps its notes
    void resetVoices();                       // silence and forget every note
    void releaseSustainedNotes();

    // Per sample, called by the render loop.
    void updateVibrato() {
        vibratoValue_ = vibratoDepth_ != 0.0f
                            ? float(double(sine_[static_cast<int>(vibratoPhase_)]) * vibratoDepth_)
                            : 0.0f;
    }
    void advanceVibrato() {
        if (vibratoDepth_ == 0.0f) return;
        // The increment is kept in 0..8191 by its setter, so this runs at most twice.
        vibratoPhase_ = float(double(vibratoPhase_) + vibratoIncrement_);
        while (vibratoPhase_ >= float(kTableSize)) vibratoPhase_ -= float(kTableSize);
    }
    // One sample of an active voice; the voice may end inside (its ADSR).
    float renderVoice(int note, bool filterUpdateDue);
    // One sample of every voice active now, in note order, exactly as calling
    // renderVoice for each of them would give. The result holds until the next
    // call.
    struct RenderedVoices {
        int32_t count = 0;
        int32_t note[kVoices] = {};
        float sample[kVoices] = {};
    };
    const RenderedVoices& renderActiveVoices(bool filterUpdateDue);
    // One sample of one voice through the single-layer steps, one layer at a
    // time: the readable form of what the batch does with both layers side by
    // side. renderVoice and renderActiveVoices give exactly what this gives,
    // bit for bit; the tests hold them to it.
    float renderVoiceOneLayerAtATime(int note, bool filterUpdateDue);
    void clearFilterStates();

    // Read access for the render loop, the delay networks and tests. The
    // accessors below the first group wrap out-of-range notes into 0..127.
    static bool isNote(int note) { return note >= 0 && note < kVoices; }
    // A note outside 0..127 reads as an idle, finished, silent voice.
    bool active(int note) const { return isNote(note) && active_[note] != 0; }
    EnvelopeState state(int note) const { return isNote(note) ? state_[note] : Finished; }
    float toneAmpOut(int note) const { return isNote(note) ? ampOut_[note].tone : 0.0f; }
    float attackAmpOut(int note) const { return isNote(note) ? ampOut_[note].attack : 0.0f; }
    float adsrLevel(int note) const { return isNote(note) ? adsrLevel_[note] : 0.0f; }
    const float* noteFrequency() const { return noteFrequency_; }
    float phasePerHz() const { return phasePerHz_; }
    double sampleRate() const { return sampleRate_; }
    int32_t voiceCount() const { return ring_.count(); }
    int32_t lastStolen() const { return lastStolen_; }
    int32_t previousStolen() const { return previousStolen_; }
    const AllocationRing& ring() const { return ring_; }

    float noteVelocity(int note) const { return noteVelocity_[note & 127]; }
    bool heldByPedal(int note) const { return heldByPedal_[note & 127] != 0; }
    bool sustainDown() const { return sustainDown_; }
    float pitchBendFactor() const { return pitchBendFactor_; }
    float levelNow(int note) const { return levelRamp_[note & 127][rampPosition_[note & 127]]; }
    float levelRampEntry(int note, int step) const { return levelRamp_[note & 127][step < 0 ? 0 : step > kRampSteps ? kRampSteps : step]; }
    int32_t rampPosition(int note) const { return rampPosition_[note & 127]; }
    float levelScale(int note) const { return levelScale_[note & 127]; }

    // A layer's filter: its coefficients, cutoff and q, with its states.
    VoiceFilter toneFilter(int note) const { return filterWithStates(toneFilter_[note & 127], 0, note & 127); }
    VoiceFilter attackFilter(int note) const { return filterWithStates(attackFilter_[note & 127], 1, note & 127); }
    float tonePhase(int note, int osc) const { return phases_[note & 127][kPhaseStride * clampOsc(osc)]; }
    float attackPhase(int note, int osc) const { return phases_[note & 127][kPhaseStride * clampOsc(osc) + 1]; }
    float toneBaseIncrement(int note) const { return toneBaseIncrement_[note & 127]; }
    float attackBaseIncrement(int note) const { return attackBaseIncrement_[note & 127]; }
    // The wavetable a layer of this voice reads on its next sample (the attack
    // layer with the vibrato and attack envelope as they are now).
    int toneTableNumber(int note) const;
    int attackTableNumber(int note) const;

    float toneCutoffDecaying(int note) const { return cutoffDecaying_[note & 127].tone; }
    float toneCutoffFloor(int note) const { return cutoffFloor_[note & 127].tone; }
    float attackCutoffDecaying(int note) const { return cutoffDecaying_[note & 127].attack; }
    float attackCutoffFloor(int note) const { return cutoffFloor_[note & 127].attack; }
    float toneAmpDecayFactor(int note) const { return ampDecayFactor_[note & 127].tone; }
    float attackAmpDecayFactor(int note) const { return ampDecayFactor_[note & 127].attack; }
    float toneCutoffDecayFactor(int note) const { return cutoffDecayFactor_[note & 127].tone; }
    float attackCutoffDecayFactor(int note) const { return cutoffDecayFactor_[note & 127].attack; }

    int32_t attackLength() const { return attackLength_; }
    int32_t decayLength() const { return decayLength_; }
    int32_t releaseLength() const { return releaseLength_; }
    int32_t ringOutLength() const { return ringOutLength_; }
    float sustainLevel() const { return sustainLevel_; }
    float releaseFraction() const { return releaseFraction_; }

    float toneUnisonUp() const { return toneUnisonUp_; }
    float toneUnisonDown() const { return toneUnisonDown_; }
    float attackUnisonUp() const { return attackUnisonUp_; }
    float attackUnisonDown() const { return attackUnisonDown_; }
    float attackFreqFactor() const { return attackFreqFactor_; }
    float vibratoRate() const { return vibratoRate_; }
    float vibratoDepth() const { return vibratoDepth_; }
    float vibratoIncrement() const { return vibratoIncrement_; }
    float vibratoPhase() const { return vibratoPhase_; }
    float vibratoValue() const { return vibratoValue_; }
    uint32_t noiseState() const { return noise_.state(); }

private:
    // A per-voice value of both layers side by side, so the paired layer code
    // loads and stores it as one pair of lanes.
    struct alignas(8) LayerPair {
        float tone, attack;
    };
    static_assert(sizeof(LayerPair) == 2 * sizeof(float));

    // Allocation and life cycle.
    void registerNote(int note);
    void stealOldestNote();
    void trackStolenNote(int note);
    void enterRelease(int note);
    void endVoice(int note);
    void rampLevel(int note, double target);
    void fillRamp(int note, double from, double to);

    // Renders the voices listed in rendered_. Each step runs over the whole
    // batch before the next starts, so the voices' independent work overlaps;
    // only the noise depends on the order, and the batch keeps note order.
    void renderBatch(bool filterUpdateDue);
    float toneLayerInput(int note);
    float attackLayerInput(int note);
    // What every voice of a batch reads, taken once per batch, as doubles;
    // pairs hold the tone layer in lane 0 and the attack layer in lane 1.
    struct LayerPairSettings {
        __m128d unisonUp, unisonDown;
        __m128d pitchBend;                        // both lanes
        __m128d toneUnisonAmp, attackUnisonAmp;   // both lanes
        __m128d toneWaveMix, attackWaveMix;       // complement, mix
        double vibrato, attackFreqFactor, noiseMix;
    };
    LayerPairSettings layerPairSettings() const;
    void layerInputs(int note, const LayerPairSettings& settings, LayerPair& x);
    // The same two layers for every sounding voice, two voices per AVX2
    // register (voice_render_avx2.cpp), filters and level included: each
    // lane does the double arithmetic of the paired SSE2 step. It reads the
    // noise draws from noiseLanes_, made beforehand in note order.
    void renderLayerPairsAvx2(const LayerPairSettings& settings);
    void drawNoise(const LayerPairSettings& settings);
    // The envelope step of renderBatch, with the same bytes
    // (voice_render_avx2.cpp): two neighbours in the batch that both decay
    // toward or hold their sustain level take the layer envelopes' decay in
    // one AVX2 register; every other voice takes advanceAdsr and advanceLayerAmps.
    // Fills soundingNote_, soundingSlot_ and soundingCount_ as renderBatch does.
    void advanceEnvelopesAvx2();
    // updateCutoffPair for every sounding voice, two voices per AVX2
    // register (voice_render_avx2.cpp), with the same bytes.
    void updateCutoffPairsAvx2();
    // The paired step's wrap of a voice's six phases for increments of a
    // table period or more and for phases outside the table.
    void advanceVoicePhases(int note, const double (&increments)[6]);

    // Per-sample steps of one voice.
    float advanceAdsr(int note);
    void advanceLayerAmps(int note);
    // Increment of oscillator 1 of a layer, in table entries per sample.
    double toneIncrement(int note) const {
        return double(pitchBendFactor_) * toneBaseIncrement_[note];
    }
    double attackIncrement(int note, float attackEnvelope) const {
        // The vibrato depth follows the attack envelope: it fades as the layer decays.
        return (double(vibratoValue_) * attackEnvelope + 1.0) * attackBaseIncrement_[note] * attackFreqFactor_ *
               pitchBendFactor_;
    }
    void updateCutoff(VoiceFilter& filter, float& decaying, float decayFactor, float floor) const;
    void updateCutoffPair(int note);
    void refreshFilterCoefficients(int note) {
        filterCoefficients_[note] = FilterPairCoefficients::of(toneFilter_[note], attackFilter_[note]);
    }
    // phase points at oscillator 1 of a layer in phases_; the others follow
    // kPhaseStride apart.
    double unisonMix(int table, const float* phase, float unisonAmp, float waveMix,
                     float waveMixComplement) const;
    // The same with the amplitude in both lanes and the weights as (complement, mix).
    double unisonMix(int table, const float* phase, __m128d unisonAmp, __m128d waveMixWeights) const;
    // Asks for the entries the three oscillators read on their next sample,
    // so they are in cache when this voice comes round again.
    void prefetchNextRead(int table, const float* phase) const;

    // Setter helpers.
    int32_t stageLength(float v) const;
    void fillDecayTable(LayerPair* table, float LayerPair::*layer, float v, double keyBase, double keySlope,
                        double scale, double rateNumerator) const;
    void setResonance(VoiceFilter* filters, float v);
    VoiceFilter filterWithStates(VoiceFilter f, int layer, int note) const {
        const FilterPairStates& states = filterStates_[note];
        f.s1 = states.state(layer, 1);
        f.s2 = states.state(layer, 2);
        f.s3 = states.state(layer, 3);
        f.s4 = states.state(layer, 4);
        return f;
    }

    const float* sine_;
    const float* floatPairs_ = WavetableBank::instance().oddFullFloatPairs();

    double sampleRate_ = 44100.0;
    float phasePerHz_ = 0.0f;
    float noteFrequency_[kVoices] = {};

    // Derived parameter values.
    float toneOn_ = 0.0f, attackOn_ = 0.0f;
    float toneUnisonUp_ = 0.0f, toneUnisonDown_ = 0.0f;
    float attackUnisonUp_ = 0.0f, attackUnisonDown_ = 0.0f;
    float toneUnisonAmp_ = 0.0f, attackUnisonAmp_ = 0.0f;
    float toneWaveMix_ = 0.0f, toneWaveMixComplement_ = 0.0f;
    float attackWaveMix_ = 0.0f, attackWaveMixComplement_ = 0.0f;
    float attackFreqFactor_ = 1.0f;
    float noiseMix_ = 0.0f;
    float vibratoRate_ = 0.0f, vibratoDepth_ = 0.0f, vibratoIncrement_ = 0.0f;
    bool attackUnderAdsr_ = false, aftertouch_ = false;
    float toneAmpMax_ = 0.0f, attackAmpMax_ = 0.0f;
    LayerPair ampMin_ = {};  // both layers' Amp Min side by side, as the paired envelope step reads them
    LayerPair ampDecayFactor_[kVoices] = {};
    float toneCutoffMax_ = 0.0f, toneCutoffMin_ = 0.0f, attackCutoffMax_ = 0.0f, attackCutoffMin_ = 0.0f;
    LayerPair cutoffDecayFactor_[kVoices] = {};
    float attackTime_ = 0.0f, decayTime_ = 0.0f, releaseTime_ = 0.0f;  // for sample-rate changes
    int32_t attackLength_ = kMinStageLength, decayLength_ = kMinStageLength,
            releaseLength_ = kMinStageLength;
    float sustainLevel_ = 0.0f;
    int32_t ringOutLength_ = 0;

    // Global engine state.
    float vibratoPhase_ = 0.0f, vibratoValue_ = 0.0f;
    float releaseFraction_ = 0.0f;  // written by the ADSR step, read by the same voice's layers
    float pitchBendFactor_ = 1.0f;
    bool sustainDown_ = false;
    int32_t voiceLimit_ = 8;
    AllocationRing ring_;
    int32_t lastStolen_ = -1, previousStolen_ = -1;
    NoiseGenerator noise_;

    // Per voice: life cycle.
    uint8_t active_[kVoices] = {};
    uint8_t heldByPedal_[kVoices] = {};
    EnvelopeState state_[kVoices] = {};
    float noteVelocity_[kVoices] = {};
    float levelRamp_[kVoices][kRampSteps + 1] = {};
    int32_t rampPosition_[kVoices] = {};
    float levelScale_[kVoices] = {};

    // Per voice: signal path.
    float toneBaseIncrement_[kVoices] = {}, attackBaseIncrement_[kVoices] = {};
    // Both layers start from the same base increment; the AVX2 kernel reads it
    // widened once at note start rather than converting it every sample.
    double baseIncrementAsDouble_[kVoices] = {};
    // The six oscillator phases of a voice side by side, tone and attack
    // alternating (t1 a1 t2 a2 t3 a3, two spare slots): the paired layer
    // code loads and stores them as they lie, with no shuffles.
    static constexpr int kPhaseStride = 2;  // from one oscillator of a layer to the next
    static int clampOsc(int osc) { return osc < 0 ? 0 : osc > 2 ? 2 : osc; }
    alignas(32) float phases_[kVoices][8] = {};
    CachedTableNumber toneTable_[kVoices], attackTable_[kVoices];
    float adsrLevel_[kVoices] = {}, attackStart_[kVoices] = {}, releaseStart_[kVoices] = {};
    float attackSlope_[kVoices] = {}, decaySlope_[kVoices] = {};
    int32_t attackCount_[kVoices] = {}, decayCount_[kVoices] = {}, releaseCount_[kVoices] = {},
            quickReleaseCount_[kVoices] = {}, ringOutCount_[kVoices] = {};
    LayerPair ampOut_[kVoices] = {};
    float toneAmpOnsetStart_[kVoices] = {}, attackAmpOnsetStart_[kVoices] = {};
    float toneAmpOnsetSlope_[kVoices] = {}, attackAmpOnsetSlope_[kVoices] = {};
    LayerPair ampDecaying_[kVoices] = {};
    LayerPair cutoffDecaying_[kVoices] = {};
    LayerPair cutoffFloor_[kVoices] = {};
    // The filters' coefficients, cutoffs and q; their states, which the
    // filter step reads and writes far more often, live in filterStates_ (the
    // states inside these two stay unused).
    VoiceFilter toneFilter_[kVoices] = {}, attackFilter_[kVoices] = {};
    FilterPairStates filterStates_[kVoices] = {};  // filter 0 the tone layer's, 1 the attack layer's
    // Each voice's two filters' coefficients as doubles, for the paired filter
    // step; refreshed wherever a coefficient update runs.
    FilterPairCoefficients filterCoefficients_[kVoices] = {};
    RecentCoefficients toneCoefficients_[kVoices], attackCoefficients_[kVoices];

    // One sample's batch: the voices rendered, and the sounding ones among them.
    RenderedVoices rendered_;
    int32_t soundingCount_ = 0;
    int32_t soundingNote_[kVoices] = {};
    int32_t soundingSlot_[kVoices] = {};   // where each sounding voice's sample goes in rendered_
    LayerPair layerOutput_[kVoices] = {};  // each sounding voice's layer samples, filtered in place
    // Each sounding voice's noise sample for the AVX2 step, laid out as the
    // lanes it is added to: the draw on the attack lane, 0 (never written) on
    // the tone lane.
    alignas(32) double noiseLanes_[kVoices][2] = {};
    // The AVX2 step's table choice per voice, tone then attack: the table and
    // the increment magnitudes it serves (a high end below the low end until
    // the first choice, so the first sample always chooses).
    const WavetableBank::TableRanges& tableRanges_ = WavetableBank::tableRanges();
    alignas(16) double tableLow_[kVoices][2] = {};
    alignas(16) double tableHigh_[kVoices][2] = {};
    alignas(8) int32_t tableChoice_[kVoices][2] = {};
};

}  // namespace morvel
