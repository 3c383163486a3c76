// Shared set-up for the voice engine tests: a plausible patch and a render
// helper that drives voices the way the render loop does.
#pragma once

#include <vector>

#include "engine/voice_engine.h"

namespace morvel::testsupport {

// Both layers audible, moderate envelopes, everything inside 0..1.
inline void applyTestPatch(VoiceEngine& e) {
    e.setToneOn(1.0f);
    e.setAttackOn(1.0f);
    e.setToneUnisonDiff(0.3f);
    e.setAttackUnisonDiff(0.2f);
    e.setToneUnisonAmp(0.5f);
    e.setAttackUnisonAmp(0.4f);
    e.setToneWaveMix(0.5f);
    e.setAttackWaveMix(0.7f);
    e.setAttackFreqMult(1.0f / 3.0f);
    e.setNoiseMix(0.2f);
    e.setVibratoRate(0.3f);
    e.setVibratoDepth(0.4f);
    e.setToneAmpMax(1.0f);
    e.setToneAmpMin(0.3f);
    e.setAttackAmpMax(0.8f);
    e.setAttackAmpMin(0.1f);
    e.setToneAmpDecay(0.5f);
    e.setAttackAmpDecay(0.5f);
    e.setToneCutoffMax(0.5f);
    e.setToneCutoffMin(0.2f);
    e.setAttackCutoffMax(0.6f);
    e.setAttackCutoffMin(0.3f);
    e.setToneCutoffDecay(0.5f);
    e.setAttackCutoffDecay(0.5f);
    e.setToneResonance(0.3f);
    e.setAttackResonance(0.2f);
    e.setAttackTime(0.01f);
    e.setDecayTime(0.05f);
    e.setSustain(0.6f);
    e.setReleaseTime(0.05f);
    e.setAttackUnderAdsr(true);
    e.setRingOutLength(300);
}

// Renders `samples` samples of every active voice, with a cutoff update on
// every fourth sample as the render loop does; returns the summed voices.
inline std::vector<float> renderAll(VoiceEngine& e, int samples, int* countdown = nullptr) {
    int local = 0;
    int& filterCountdown = countdown ? *countdown : local;
    std::vector<float> out(samples);
    for (int i = 0; i < samples; ++i) {
        e.updateVibrato();
        float sum = 0.0f;
        for (int n = 0; n < VoiceEngine::kVoices; ++n)
            if (e.active(n)) sum += e.renderVoice(n, filterCountdown == 0);
        out[i] = sum;
        if (filterCountdown == 0) filterCountdown = 4;
        --filterCountdown;
        e.advanceVibrato();
    }
    return out;
}

}  // namespace morvel::testsupport
