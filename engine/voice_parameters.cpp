// Construction, sample rate and the parameter setters of the voice engine:
// everything the per-sample path reads is derived here, once per change.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/value_mapping.h"
#include "engine/voice_engine.h"
#include "dsp/simd_path.h"

namespace morvel {

namespace {

// Hostile host values: NaN counts as 0 and magnitudes are limited, so every
// derived value, and every product of them on the audio path, stays finite.
float tame(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -VoiceEngine::kRawLimit, VoiceEngine::kRawLimit);
}

constexpr float kUnisonUpBase = 1.000013f;     // 0x3F80006D
constexpr float kUnisonDownBase = 0.99998f;    // 0x3F7FFEB0
constexpr float kAttackUnisonSpread = 0.016666668f;
constexpr float kResonanceAtZero = 0.1f;
// A q at or below zero divides by zero or makes the filter unstable.
constexpr float kMinResonance = 0.01f;

}  // namespace

VoiceEngine::VoiceEngine()
    : sine_(WavetableBank::instance().sine()) {
    simdPath();  // the kernel choice is made here, off the audio thread
    for (double(&high)[2] : tableHigh_) high[0] = high[1] = -1.0;
    phasePerHz_ = float(kTableSize / sampleRate_);
    // A geometric series from C-1 with a fixed semitone ratio, kept in double
    // and rounded per entry, rather than 440 * 2^((n - 69) / 12).
    double frequency = 8.175798915636872;
    for (float& f : noteFrequency_) {
        f = float(frequency);
        frequency *= 1.059463094359;
    }
    // Coefficient updates divide by q: start from what a resonance of 0 gives.
    for (int n = 0; n < kVoices; ++n) toneFilter_[n].q = attackFilter_[n].q = kResonanceAtZero;
}

void VoiceEngine::setSampleRate(double rate) {
    // Below 1 Hz the per-Hz phase step would grow without bound.
    if (!(rate >= 1.0) || !std::isfinite(rate)) return;
    sampleRate_ = rate;
    phasePerHz_ = float(kTableSize / rate);
    attackLength_ = stageLength(attackTime_);
    decayLength_ = stageLength(decayTime_);
    releaseLength_ = stageLength(releaseTime_);
}

void VoiceEngine::setToneOn(float v) { toneOn_ = v; }
void VoiceEngine::setAttackOn(float v) { attackOn_ = v; }

void VoiceEngine::setToneUnisonDiff(float v) {
    v = tame(v);
    toneUnisonUp_ = float(0.01 * v + kUnisonUpBase);
    toneUnisonDown_ = float(kUnisonDownBase - 0.01 * v);
}

void VoiceEngine::setAttackUnisonDiff(float v) {
    v = tame(v);
    attackUnisonUp_ = float(double(kAttackUnisonSpread) * v + kUnisonUpBase);
    attackUnisonDown_ = float(kUnisonDownBase - double(kAttackUnisonSpread) * v);
}

void VoiceEngine::setToneUnisonAmp(float v) { toneUnisonAmp_ = tame(v); }
void VoiceEngine::setAttackUnisonAmp(float v) { attackUnisonAmp_ = tame(v); }

void VoiceEngine::setToneWaveMix(float v) {
    toneWaveMix_ = tame(v);
    toneWaveMixComplement_ = float(1.0 - toneWaveMix_);
}

void VoiceEngine::setAttackWaveMix(float v) {
    attackWaveMix_ = tame(v);
    attackWaveMixComplement_ = float(1.0 - attackWaveMix_);
}

void VoiceEngine::setAttackFreqMult(float v) { attackFreqFactor_ = attackFreqFactorOf(tame(v)); }
void VoiceEngine::setNoiseMix(float v) { noiseMix_ = tame(v); }

void VoiceEngine::setVibratoRate(float v) {
    vibratoRate_ = vibratoRateOf(tame(v));
    float increment = float(double(vibratoRate_) * phasePerHz_);
    // Reduced into one table period. fmod gives exactly what repeated
    // subtraction of 8192 gives, without looping on huge values; a negative
    // rate becomes the equivalent forward step.
    if (increment >= float(kTableSize) || increment < 0.0f) {
        increment = std::fmod(increment, float(kTableSize));
        if (increment < 0.0f) increment += float(kTableSize);
        if (increment >= float(kTableSize)) increment = 0.0f;
    }
    vibratoIncrement_ = increment;
}

void VoiceEngine::setVibratoDepth(float v) { vibratoDepth_ = float(0.025 * tame(v)); }

void VoiceEngine::setToneAmpMax(float v) { toneAmpMax_ = tame(v); }
void VoiceEngine::setToneAmpMin(float v) { ampMin_.tone = tame(v); }
void VoiceEngine::setAttackAmpMax(float v) { attackAmpMax_ = tame(v); }
void VoiceEngine::setAttackAmpMin(float v) { ampMin_.attack = tame(v); }

void VoiceEngine::fillDecayTable(LayerPair* table, float LayerPair::*layer, float v, double keyBase,
                                 double keySlope, double scale, double rateNumerator) const {
    v = tame(v);
    const double exponent = rateNumerator / sampleRate_;
    for (int i = 0; i < kVoices; ++i) {
        const double base = 1.0 - v * (keyBase + keySlope * i * 0.0078125) * scale;
        double factor = std::pow(std::max(base, 0.0), exponent);
        // A negative decay would grow the envelope without bound: hold instead.
        if (!(factor <= 1.0)) factor = 1.0;
        table[i].*layer = float(factor);
    }
}

// Amplitude factors apply every sample (normalised to 48 kHz); cutoff factors
// every fourth sample, hence the exponent 4 * 48000.
void VoiceEngine::setToneAmpDecay(float v) {
    fillDecayTable(ampDecayFactor_, &LayerPair::tone, v, 0.01, 0.99, 0.0001, 48000.0);
}
void VoiceEngine::setAttackAmpDecay(float v) {
    fillDecayTable(ampDecayFactor_, &LayerPair::attack, v, 0.01, 0.99, 0.0004, 48000.0);
}
void VoiceEngine::setToneCutoffDecay(float v) {
    fillDecayTable(cutoffDecayFactor_, &LayerPair::tone, v, 0.0001, 0.9999, 0.0001, 192000.0);
}
void VoiceEngine::setAttackCutoffDecay(float v) {
    fillDecayTable(cutoffDecayFactor_, &LayerPair::attack, v, 0.01, 0.99, 0.0004, 192000.0);
}

void VoiceEngine::setToneCutoffMax(float v) { toneCutoffMax_ = float(23.0 * tame(v) + 1.0); }
void VoiceEngine::setToneCutoffMin(float v) { toneCutoffMin_ = float(8.0 * tame(v) + 1.0); }
void VoiceEngine::setAttackCutoffMax(float v) { attackCutoffMax_ = float(23.0 * tame(v) + 1.0); }
void VoiceEngine::setAttackCutoffMin(float v) { attackCutoffMin_ = float(8.0 * tame(v) + 1.0); }

void VoiceEngine::setResonance(VoiceFilter* filters, float v) {
    float q = float(2.4 * tame(v) + 0.1);
    if (!(q >= kMinResonance)) q = kMinResonance;
    for (int n = 0; n < kVoices; ++n) {
        filters[n].q = q;
        filters[n].updateCoefficients(sine_);
        refreshFilterCoefficients(n);
    }
}

void VoiceEngine::setToneResonance(float v) { setResonance(toneFilter_, v); }
void VoiceEngine::setAttackResonance(float v) { setResonance(attackFilter_, v); }

int32_t VoiceEngine::stageLength(float v) const {
    const double samples = std::trunc(double(v) * std::trunc(sampleRate_)) + kMinStageLength;
    // Negative times would end a stage before it starts; absurd ones would
    // overflow the sample counters.
    if (!(samples >= kMinStageLength)) return kMinStageLength;
    if (samples >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(samples);
}

void VoiceEngine::setAttackTime(float v) { attackLength_ = stageLength(attackTime_ = tame(v)); }
void VoiceEngine::setDecayTime(float v) { decayLength_ = stageLength(decayTime_ = tame(v)); }
void VoiceEngine::setReleaseTime(float v) { releaseLength_ = stageLength(releaseTime_ = tame(v)); }

float VoiceEngine::setSustain(float v) {
    v = tame(v);
    sustainLevel_ = std::fabs(double(v)) < 1e-24 ? 0.0f : v;
    return sustainLevel_;
}

}  // namespace morvel
