// Parameter indices as the host sees them. Even indices 0..98 (plus 99, 101,
// 107, 108) are the visible parameters; the odd partner of a visible parameter
// stores the MIDI controller bound to it, encoded as number / 128.
#pragma once

#include <cstdint>

namespace morvel {

enum ParamId : int32_t {
    TUnisonDiff = 0, TUnisonDiffCc,
    TUnisonAmp, TUnisonAmpCc,
    AUnisonDiff, AUnisonDiffCc,
    AUnisonAmp, AUnisonAmpCc,
    TWaveMix, TWaveMixCc,
    AWaveMix, AWaveMixCc,
    AFreqMult, AFreqMultCc,
    ANoiseMix, ANoiseMixCc,
    VibFreq, VibFreqCc,
    VibDev, VibDevCc,
    TAmpMaxMult, TAmpMaxMultCc,  // 20
    TAmpDecay, TAmpDecayCc,
    TAmpMinMult, TAmpMinMultCc,
    AAmpMaxMult, AAmpMaxMultCc,
    AAmpDecay, AAmpDecayCc,
    AAmpMinMult, AAmpMinMultCc,  // 30
    TLpMaxMult, TLpMaxMultCc,
    TLpRes, TLpResCc,
    TLpDecay, TLpDecayCc,
    TLpMinMult, TLpMinMultCc,
    ALpMaxMult, ALpMaxMultCc,  // 40
    ALpRes, ALpResCc,
    ALpDecay, ALpDecayCc,
    ALpMinMult, ALpMinMultCc,
    Attack, AttackCc,  // 48
    Decay, DecayCc,
    Sustain, SustainCc,
    Release, ReleaseCc,
    Delay1, Delay1Cc,  // 56
    Feedback1, Feedback1Cc,
    Delay2, Delay2Cc,
    Feedback2, Feedback2Cc,
    XDelayOn, XDelayOnCc,  // 64
    XdLengthL, XdLengthLCc,
    XdFbL, XdFbLCc,
    XdLengthR, XdLengthRCc,
    XdFbR, XdFbRCc,  // 72: inert
    XdMix, XdMixCc,
    ReverbOn, ReverbOnCc,  // 76
    ReverbTime, ReverbTimeCc,
    ReverbWet, ReverbWetCc,
    ReverbDry, ReverbDryCc,
    DistOn, DistOnCc,  // 84
    DistDry, DistDryCc,
    DistWet, DistWetCc,
    Panning, PanningCc,
    VolumeMajor, VolumeMajorCc,  // 92
    AftertouchOn, AftertouchOnCc,
    AUnderAdsr, AUnderAdsrCc,
    MidiLearn,  // 98: has no partner
    XdTempoSync, XdTempoSyncCc,  // 99, 100
    VolumeMinor, VolumeMinorCc,  // 101, 102
    Spare103,
    Polyphony,  // 104: the voice limit, hidden
    Spare105,
    Spare106,
    ToneOn,    // 107
    AttackOn,  // 108
};

constexpr int32_t kNumParams = 109;
constexpr int32_t kNumPrograms = 64;
constexpr int32_t kNumProgramSlots = 106;
// Marks a controller bound to nothing, and a learn target nothing has touched.
constexpr int32_t NoController = 110;

}  // namespace morvel
