// One program: every stored parameter value, the controller bindings (as the
// partners' values) and a name of at most 23 characters. The field order is the
// program's slot order; hosts never see it, but the factory bank is written in it.
#pragma once

#include "params/param_id.h"

namespace morvel {

// X(field, ParamId, default value) in slot order. Partners default to 1.0,
// which decodes to controller 128: no binding.
#define MORVEL_PROGRAM_SLOTS(X)                                             \
    X(toneOn, ToneOn, 1.0f) X(attackOn, AttackOn, 1.0f)                     \
    X(tUnisonDiff, TUnisonDiff, 0.0f) X(tUnisonAmp, TUnisonAmp, 0.0f)       \
    X(aUnisonDiff, AUnisonDiff, 0.0f) X(aUnisonAmp, AUnisonAmp, 0.0f)       \
    X(vibFreq, VibFreq, 0.0f) X(vibDev, VibDev, 0.0f)                       \
    X(tWaveMix, TWaveMix, 1.0f) X(aWaveMix, AWaveMix, 1.0f)                 \
    X(aNoiseMix, ANoiseMix, 0.0f) X(aFreqMult, AFreqMult, 0.0f)             \
    X(tAmpMaxMult, TAmpMaxMult, 1.0f) X(tAmpDecay, TAmpDecay, 0.2f)         \
    X(tAmpMinMult, TAmpMinMult, 0.0f) X(aAmpMaxMult, AAmpMaxMult, 1.0f)     \
    X(aAmpDecay, AAmpDecay, 0.8f) X(aAmpMinMult, AAmpMinMult, 0.0f)         \
    X(tLpMaxMult, TLpMaxMult, 1.0f) X(tLpRes, TLpRes, 0.2f)                 \
    X(tLpDecay, TLpDecay, 0.2f) X(tLpMinMult, TLpMinMult, 0.0f)             \
    X(aLpMaxMult, ALpMaxMult, 1.0f) X(aLpRes, ALpRes, 0.3f)                 \
    X(aLpDecay, ALpDecay, 0.9f) X(aLpMinMult, ALpMinMult, 0.0f)             \
    X(attack, Attack, 0.0f) X(decay, Decay, 0.1f)                           \
    X(sustain, Sustain, 0.8f) X(release, Release, 0.2f)                     \
    X(delay1, Delay1, 0.0f) X(feedback1, Feedback1, 0.0f)                   \
    X(delay2, Delay2, 0.0f) X(feedback2, Feedback2, 0.0f)                   \
    X(reverbOn, ReverbOn, 0.0f) X(reverbTime, ReverbTime, 0.1f)             \
    X(reverbWet, ReverbWet, 0.1f) X(reverbDry, ReverbDry, 1.0f)             \
    X(xDelayOn, XDelayOn, 0.0f) X(xdLengthL, XdLengthL, 0.5f)               \
    X(xdFbL, XdFbL, 0.5f) X(xdLengthR, XdLengthR, 0.5f)                     \
    X(xdFbR, XdFbR, 0.5f) X(xdMix, XdMix, 0.5f)                             \
    X(xdTempoSync, XdTempoSync, 1.0f) X(distOn, DistOn, 0.0f)               \
    X(distDry, DistDry, 0.5f) X(distWet, DistWet, 0.5f)                     \
    X(panning, Panning, 0.5f) X(volumeMajor, VolumeMajor, 0.5f)             \
    X(volumeMinor, VolumeMinor, 1.0f)                                       \
    X(polyphony, Polyphony, 0.062992126f) /* nearest 8/127: selects 7 */    \
    X(aftertouchOn, AftertouchOn, 0.0f) X(aUnderAdsr, AUnderAdsr, 0.0f)     \
    X(midiLearn, MidiLearn, 0.0f)                                           \
    X(tUnisonDiffCc, TUnisonDiffCc, 1.0f) X(tUnisonAmpCc, TUnisonAmpCc, 1.0f) \
    X(aUnisonDiffCc, AUnisonDiffCc, 1.0f) X(aUnisonAmpCc, AUnisonAmpCc, 1.0f) \
    X(vibFreqCc, VibFreqCc, 1.0f) X(vibDevCc, VibDevCc, 1.0f)               \
    X(tWaveMixCc, TWaveMixCc, 1.0f) X(aWaveMixCc, AWaveMixCc, 1.0f)         \
    X(aNoiseMixCc, ANoiseMixCc, 1.0f) X(aFreqMultCc, AFreqMultCc, 1.0f)     \
    X(tAmpMaxMultCc, TAmpMaxMultCc, 1.0f) X(tAmpDecayCc, TAmpDecayCc, 1.0f) \
    X(tAmpMinMultCc, TAmpMinMultCc, 1.0f) X(aAmpMaxMultCc, AAmpMaxMultCc, 1.0f) \
    X(aAmpDecayCc, AAmpDecayCc, 1.0f) X(aAmpMinMultCc, AAmpMinMultCc, 1.0f) \
    X(tLpMaxMultCc, TLpMaxMultCc, 1.0f) X(tLpResCc, TLpResCc, 1.0f)         \
    X(tLpDecayCc, TLpDecayCc, 1.0f) X(tLpMinMultCc, TLpMinMultCc, 1.0f)     \
    X(aLpMaxMultCc, ALpMaxMultCc, 1.0f) X(aLpResCc, ALpResCc, 1.0f)         \
    X(aLpDecayCc, ALpDecayCc, 1.0f) X(aLpMinMultCc, ALpMinMultCc, 1.0f)     \
    X(attackCc, AttackCc, 1.0f) X(decayCc, DecayCc, 1.0f)                   \
    X(sustainCc, SustainCc, 1.0f) X(releaseCc, ReleaseCc, 1.0f)             \
    X(delay1Cc, Delay1Cc, 1.0f) X(feedback1Cc, Feedback1Cc, 1.0f)           \
    X(delay2Cc, Delay2Cc, 1.0f) X(feedback2Cc, Feedback2Cc, 1.0f)           \
    X(reverbOnCc, ReverbOnCc, 1.0f) X(reverbTimeCc, ReverbTimeCc, 1.0f)     \
    X(reverbWetCc, ReverbWetCc, 1.0f) X(reverbDryCc, ReverbDryCc, 1.0f)     \
    X(xDelayOnCc, XDelayOnCc, 1.0f) X(xdLengthLCc, XdLengthLCc, 1.0f)       \
    X(xdFbLCc, XdFbLCc, 1.0f) X(xdLengthRCc, XdLengthRCc, 1.0f)             \
    X(xdFbRCc, XdFbRCc, 1.0f) X(xdMixCc, XdMixCc, 1.0f)                     \
    X(xdTempoSyncCc, XdTempoSyncCc, 1.0f) X(distOnCc, DistOnCc, 1.0f)       \
    X(distDryCc, DistDryCc, 1.0f) X(distWetCc, DistWetCc, 1.0f)             \
    X(panningCc, PanningCc, 1.0f) X(volumeMajorCc, VolumeMajorCc, 1.0f)     \
    X(volumeMinorCc, VolumeMinorCc, 1.0f) X(aftertouchOnCc, AftertouchOnCc, 1.0f) \
    X(aUnderAdsrCc, AUnderAdsrCc, 1.0f)

struct ProgramValues {
#define MORVEL_DECLARE_SLOT(field, id, initial) float field = initial;
    MORVEL_PROGRAM_SLOTS(MORVEL_DECLARE_SLOT)
#undef MORVEL_DECLARE_SLOT
};
static_assert(sizeof(ProgramValues) == kNumProgramSlots * sizeof(float), "one float per slot");

constexpr int kProgramNameSize = 24;  // 23 characters and the terminator

struct Program {
    ProgramValues values;  // default record unless set otherwise
    char name[kProgramNameSize] = "init";
};

// Slot of a parameter inside ProgramValues, or -1 for an index no program stores
// (XdFbR/XdFbRCc have slots but are inert; they map to their slots here).
constexpr int kNoSlot = -1;
int slotOf(int32_t paramIndex);
// The parameter stored in a slot (0..105).
ParamId paramOfSlot(int slot);
// Read and write a program value by parameter index; indices without a slot read 0 and ignore writes.
float programValue(const ProgramValues& values, int32_t paramIndex);
void setProgramValue(ProgramValues& values, int32_t paramIndex, float value);

}  // namespace morvel
