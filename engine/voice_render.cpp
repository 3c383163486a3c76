// One sample of one voice: the ADSR and the two layer envelopes, then the
// tone and attack layers, each three detuned oscillators through a filter.
#include <cmath>
#include <cstring>

#include "engine/voice_engine.h"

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

}  // namespace

// Each family sums oscillator 1 with the unison pair, then the two families
// are blended by the wave mix.
double VoiceEngine::unisonMix(int table, const float* phase, float unisonAmp, float waveMix,
                              float waveMixComplement) const {
    const float* pairs = pairs_ + 2 * table * kTableSize;
    const float* e1 = pairs + 2 * static_cast<int>(phase[0]);
    const float* e2 = pairs + 2 * static_cast<int>(phase[1]);
    const float* e3 = pairs + 2 * static_cast<int>(phase[2]);
    const double odd = e1[0] + double(unisonAmp) * (double(e2[0]) + e3[0]);
    const double full = e1[1] + double(unisonAmp) * (double(e2[1]) + e3[1]);
    return odd * waveMixComplement + full * waveMix;
}

void VoiceEngine::prefetchNextRead(int table, const float* phase) const {
    const float* pairs = pairs_ + 2 * table * kTableSize;
    for (int osc = 0; osc < 3; ++osc) __builtin_prefetch(pairs + 2 * static_cast<int>(phase[osc]));
}

int VoiceEngine::toneTableNumber(int note) const {
    note &= 127;
    return WavetableBank::tableNumberFor(toneIncrement(note) * toneUnisonUp_);
}

int VoiceEngine::attackTableNumber(int note) const {
    note &= 127;
    return WavetableBank::tableNumberFor(attackIncrement(note, attackAmpOut_[note]) * attackUnisonUp_);
}

void VoiceEngine::updateCutoff(VoiceFilter& filter, float& decaying, float decayFactor, float floor) const {
    decaying = VoiceFilter::flush(float(double(decaying) * decayFactor));
    double c = (double(decaying) + floor) / sampleRate_;
    if (c >= 0.5) c = 0.4999;
    filter.cutoff = float(c);
    filter.updateCoefficients(sine_);
}

float VoiceEngine::renderVoice(int note, bool filterUpdateDue) {
    if (!isNote(note)) return 0.0f;
    rendered_.count = 1;
    rendered_.note[0] = note;
    renderBatch(filterUpdateDue);
    return rendered_.sample[0];
}

const VoiceEngine::RenderedVoices& VoiceEngine::renderActiveVoices(bool filterUpdateDue) {
    // Eight flags at a time: a few sounding voices should not cost a test per note.
    int32_t count = 0;
    for (int group = 0; group < kVoices; group += 8) {
        uint64_t flags;
        std::memcpy(&flags, &active_[group], sizeof flags);
        if (flags == 0) continue;
        for (int note = group; note < group + 8; ++note)
            if (active_[note]) rendered_.note[count++] = note;
    }
    rendered_.count = count;
    renderBatch(filterUpdateDue);
    return rendered_;
}

void VoiceEngine::renderBatch(bool filterUpdateDue) {
    // Envelopes first: a voice that is ringing out or has ended renders silence.
    soundingCount_ = 0;
    for (int32_t k = 0; k < rendered_.count; ++k) {
        const int note = rendered_.note[k];
        advanceAdsr(note);
        advanceToneAmp(note);
        advanceAttackAmp(note);
        rendered_.sample[k] = 0.0f;
        if (state_[note] == RingingOut || state_[note] == Finished) continue;
        soundingNote_[soundingCount_] = note;
        soundingSlot_[soundingCount_] = k;
        ++soundingCount_;
    }

    // Each layer's oscillators, then its filter: the layers share nothing, so
    // both filters of a voice can run side by side.
    const bool tone = toneOn_ != 0.0f, attack = attackOn_ != 0.0f;
    for (int32_t j = 0; j < soundingCount_; ++j) toneOutput_[j] = attackOutput_[j] = 0.0f;
    if (tone)
        for (int32_t j = 0; j < soundingCount_; ++j) toneOutput_[j] = toneLayerInput(soundingNote_[j]);
    if (attack)
        for (int32_t j = 0; j < soundingCount_; ++j) attackOutput_[j] = attackLayerInput(soundingNote_[j]);
    if (filterUpdateDue) {
        for (int32_t j = 0; j < soundingCount_; ++j) {
            const int note = soundingNote_[j];
            if (tone)
                updateCutoff(toneFilter_[note], toneCutoffDecaying_[note], toneCutoffDecayFactor_[note],
                             toneCutoffFloor_[note]);
            if (attack)
                updateCutoff(attackFilter_[note], attackCutoffDecaying_[note], attackCutoffDecayFactor_[note],
                             attackCutoffFloor_[note]);
        }
    }
    for (int32_t j = 0; j < soundingCount_; ++j) {
        const int note = soundingNote_[j];
        if (tone && attack) {
            VoiceFilter::filterSamplePair(toneFilter_[note], attackFilter_[note], toneOutput_[j], attackOutput_[j],
                                          toneOutput_[j], attackOutput_[j]);
        } else if (tone) {
            toneOutput_[j] = toneFilter_[note].filterSample(toneOutput_[j]);
        } else if (attack) {
            attackOutput_[j] = attackFilter_[note].filterSample(attackOutput_[j]);
        }
    }

    for (int32_t j = 0; j < soundingCount_; ++j) {
        const int note = soundingNote_[j];
        rendered_.sample[soundingSlot_[j]] = float((double(attackOutput_[j]) + toneOutput_[j]) *
                                                   levelRamp_[note][rampPosition_[note]] * levelScale_[note]);
        if (rampPosition_[note] < kRampSteps) ++rampPosition_[note];
    }
}

// The layer inputs read the envelopes this sample's envelope step stored.
float VoiceEngine::toneLayerInput(int note) {
    const double i1 = toneIncrement(note);
    const double i2 = i1 * toneUnisonUp_;
    const double i3 = double(toneUnisonDown_) * i1;
    float* phase = tonePhase_[note];
    const int table = toneTable_[note].lookup(i2);
    const double x = unisonMix(table, phase, toneUnisonAmp_, toneWaveMix_, toneWaveMixComplement_) *
                     toneAmpOut_[note] * adsrLevel_[note];
    phase[0] = advancePhase(phase[0], i1);
    phase[1] = advancePhase(phase[1], i2);
    phase[2] = advancePhase(phase[2], i3);
    prefetchNextRead(table, phase);
    return float(x);
}

float VoiceEngine::attackLayerInput(int note) {
    const float ae = attackAmpOut_[note];
    const double i1 = attackIncrement(note, ae);
    const double i2 = i1 * attackUnisonUp_;
    const double i3 = double(attackUnisonDown_) * i1;
    float* phase = attackPhase_[note];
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
    phase[1] = advancePhase(phase[1], i2);
    phase[2] = advancePhase(phase[2], i3);
    prefetchNextRead(table, phase);
    return float(x);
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

// A layer envelope: a 24-sample onset toward Amp Max, then an exponential
// decay toward Amp Min, faded by the release fraction once released.
float VoiceEngine::advanceToneAmp(int note) {
    const EnvelopeState state = state_[note];
    double out;
    if (state == Attacking && attackCount_[note] < kOnsetLength) {
        out = double(attackCount_[note]) * toneAmpOnsetSlope_[note] + toneAmpOnsetStart_[note];
    } else if (state == RingingOut) {
        out = 0.0;
    } else {
        toneAmpDecaying_[note] = VoiceFilter::flush(float(double(toneAmpDecaying_[note]) * toneAmpDecayFactor_[note]));
        out = double(toneAmpDecaying_[note]) + toneAmpMin_;
        if (state == Releasing || state == QuickReleasing) out *= releaseFraction_;
    }
    toneAmpOut_[note] = float(out);
    return toneAmpOut_[note];
}

float VoiceEngine::advanceAttackAmp(int note) {
    const EnvelopeState state = state_[note];
    double out;
    if (state == Attacking && attackCount_[note] < kOnsetLength) {
        out = double(attackCount_[note]) * attackAmpOnsetSlope_[note] + attackAmpOnsetStart_[note];
    } else if (state == RingingOut) {
        out = 0.0;
    } else {
        attackAmpDecaying_[note] =
            VoiceFilter::flush(float(double(attackAmpDecaying_[note]) * attackAmpDecayFactor_[note]));
        out = double(attackAmpDecaying_[note]) + attackAmpMin_;
        if (state == Releasing || state == QuickReleasing) out *= releaseFraction_;
    }
    attackAmpOut_[note] = float(out);
    return attackAmpOut_[note];
}

}  // namespace morvel
