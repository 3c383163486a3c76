// The order in which selecting a program applies its stored values. Parameters
// whose setters read other parameters come after them: tempo sync before the
// cross-delay lengths, tone and attack switches first. Learning always starts
// disarmed, and the controller bindings are rebuilt from the partners only
// after the map has been cleared, so the partners come last, in their own list.
#pragma once

#include <cstdint>

#include "params/param_id.h"
#include "params/program.h"

namespace morvel {

// Every stored visible index once, then MidiLearn, Polyphony and the spares.
inline constexpr int32_t kProgramValueOrder[] = {
    ToneOn, TUnisonDiff, TUnisonAmp, AttackOn, AUnisonDiff, AUnisonAmp,
    VibFreq, VibDev, TWaveMix, AWaveMix, ANoiseMix, AFreqMult,
    TAmpMaxMult, TAmpDecay, TAmpMinMult, AAmpMaxMult, AAmpDecay, AAmpMinMult,
    TLpMaxMult, TLpRes, TLpDecay, TLpMinMult, ALpMaxMult, ALpRes, ALpDecay, ALpMinMult,
    Attack, Decay, Sustain, Release, Delay1, Feedback1, Delay2, Feedback2,
    XdTempoSync, XDelayOn, XdLengthL, XdFbL, XdLengthR, XdMix,
    ReverbOn, ReverbTime, ReverbWet, ReverbDry,
    DistOn, DistDry, DistWet, Panning, VolumeMajor, VolumeMinor,
    AftertouchOn, AUnderAdsr,
    MidiLearn,  // applied as 0
    Polyphony,
    Spare105, Spare106, Spare103,  // applied as 0
};

// Indices of kProgramValueOrder that receive 0 whatever the record holds.
constexpr bool loadsAsZero(int32_t index) {
    return index == MidiLearn || index == Spare103 || index == Spare105 || index == Spare106;
}

// The value a program load passes to setParameter for `index`.
inline float programLoadValue(const ProgramValues& values, int32_t index) {
    return loadsAsZero(index) ? 0.0f : programValue(values, index);
}

// Controller partners, applied after the controller map is cleared; when two
// carry the same controller, the later one keeps it. The inert 73 is absent.
inline constexpr int32_t kProgramPartnerOrder[] = {
    TUnisonDiffCc, AUnisonDiffCc, TUnisonAmpCc, AUnisonAmpCc, VibFreqCc, VibDevCc,
    TWaveMixCc, AWaveMixCc, ANoiseMixCc, AFreqMultCc,
    TAmpMaxMultCc, TAmpDecayCc, TAmpMinMultCc, AAmpMaxMultCc, AAmpDecayCc, AAmpMinMultCc,
    TLpMaxMultCc, TLpResCc, TLpDecayCc, TLpMinMultCc, ALpMaxMultCc, ALpResCc, ALpDecayCc, ALpMinMultCc,
    AttackCc, DecayCc, SustainCc, ReleaseCc, Delay1Cc, Feedback1Cc, Delay2Cc, Feedback2Cc,
    XdTempoSyncCc, XDelayOnCc, XdLengthLCc, XdFbLCc, XdLengthRCc, XdMixCc,
    ReverbOnCc, ReverbTimeCc, ReverbWetCc, ReverbDryCc,
    DistOnCc, DistDryCc, DistWetCc, PanningCc, VolumeMajorCc, VolumeMinorCc,
    AftertouchOnCc, AUnderAdsrCc,
};

}  // namespace morvel
