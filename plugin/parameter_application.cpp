// setParameter is the single way a value enters the instrument, whatever its
// source: host, typed text, program load, MIDI controller or learning. Each
// index stores its value in the selected program and the current-value block
// and derives the engine values at once; the audio thread only reads them.
#include <cmath>
#include <cstring>
#include <iterator>

#include "params/param_table.h"
#include "params/typed_value.h"
#include "plugin/synth_effect.h"

namespace morvel {

namespace {

bool validIndex(int32_t index) { return index >= 0 && index < kNumParams; }

// Switches are stored as exactly 0 or 1: anything but 0 switches on.
float switchValue(float v) { return v == 0.0f ? 0.0f : 1.0f; }

// trunc(127 v) with the product formed exactly: the float nearest 8/127 gives 7.
int32_t voiceLimitOf(float v) {
    const double limit = 127.0 * static_cast<double>(v);
    // A hostile value must not overflow the conversion; beyond the ring it means "no limit".
    if (std::isnan(limit)) return 0;
    if (limit > 1000.0) return 1000;
    if (limit < -1000.0) return -1000;
    return static_cast<int32_t>(limit);
}

// The parameters whose derivation rewrites several fields the audio thread
// reads together (per-note taps and gains, 128 filters' coefficients, the echo
// lines, the reverb lines). A host thread only stores them; the audio thread
// derives them at its next block, in this order.
constexpr int32_t kMultiFieldParams[] = {Delay1, Delay2,  Feedback1, Feedback2, TLpRes,
                                         ALpRes, XDelayOn, XdLengthL, XdLengthR, ReverbOn};
static_assert(std::size(kMultiFieldParams) <= 32, "one handover bit each");

int multiFieldSlot(int32_t index) {
    for (int slot = 0; slot < static_cast<int>(std::size(kMultiFieldParams)); ++slot)
        if (kMultiFieldParams[slot] == index) return slot;
    return -1;
}

}  // namespace

void SynthEffect::deriveMultiField(int32_t index) {
    const float v = currentValue(index);
    switch (index) {
        case Delay1:
        case Delay2:
            networks.setNetworkDelay(index == Delay1 ? 1 : 2, v);
            voices.setRingOutLength(networks.ringOutLength());
            break;
        case Feedback1: networks.setNetworkFeedback(1, v); break;
        case Feedback2: networks.setNetworkFeedback(2, v); break;
        case TLpRes: voices.setToneResonance(v); break;
        case ALpRes: voices.setAttackResonance(v); break;
        case XDelayOn:
            if (v != 0.0f) crossDelay.clear();  // switching on starts from silent lines
            break;
        case XdLengthL: crossDelay.setLength(0, v, tempoSyncOn()); break;
        case XdLengthR: crossDelay.setLength(1, v, tempoSyncOn()); break;
        case ReverbOn:
            if (v != 0.0f) reverb.reset();
            break;
        default: break;
    }
}

void SynthEffect::takeHandedOver() {
    if (handover.takeReset()) resetVoices();
    const uint32_t slots = handover.takeDerivations();
    for (int slot = 0; slots >> slot != 0; ++slot)
        if (slots & (uint32_t{1} << slot)) deriveMultiField(kMultiFieldParams[slot]);
    if (crossDelay.adoptPreparedLines()) crossDelay.reapplyLengths(tempoSyncOn());
}

void SynthEffect::store(int32_t index, float value) {
    setProgramValue(programs.record(curProgram).values, index, value);
    std::atomic_ref<float>(currentValues[index]).store(value, std::memory_order_relaxed);
}

void SynthEffect::setParameter(int32_t index, float v) {
    learner.capture(index);
    // A NaN or infinity from a host is refused: it would poison the program and every derivation.
    if (!std::isfinite(v)) return;
    if (const int slot = multiFieldSlot(index); slot >= 0 && handover.deferring()) {
        store(index, index == XDelayOn || index == ReverbOn ? switchValue(v) : v);
        handover.requestDerivation(slot);
    } else switch (index) {
        case ToneOn: store(index, v); voices.setToneOn(v); break;
        case AttackOn: store(index, v); voices.setAttackOn(v); break;
        case TUnisonDiff: store(index, v); voices.setToneUnisonDiff(v); break;
        case TUnisonAmp: store(index, v); voices.setToneUnisonAmp(v); break;
        case AUnisonDiff: store(index, v); voices.setAttackUnisonDiff(v); break;
        case AUnisonAmp: store(index, v); voices.setAttackUnisonAmp(v); break;
        case TWaveMix: store(index, v); voices.setToneWaveMix(v); break;
        case AWaveMix: store(index, v); voices.setAttackWaveMix(v); break;
        case AFreqMult: store(index, v); voices.setAttackFreqMult(v); break;
        case ANoiseMix: store(index, v); voices.setNoiseMix(v); break;
        case VibFreq: store(index, v); voices.setVibratoRate(v); break;
        case VibDev: store(index, v); voices.setVibratoDepth(v); break;
        case TAmpMaxMult: store(index, v); voices.setToneAmpMax(v); break;
        case TAmpDecay: store(index, v); voices.setToneAmpDecay(v); break;
        case TAmpMinMult: store(index, v); voices.setToneAmpMin(v); break;
        case AAmpMaxMult: store(index, v); voices.setAttackAmpMax(v); break;
        case AAmpDecay: store(index, v); voices.setAttackAmpDecay(v); break;
        case AAmpMinMult: store(index, v); voices.setAttackAmpMin(v); break;
        case TLpMaxMult: store(index, v); voices.setToneCutoffMax(v); break;
        case TLpDecay: store(index, v); voices.setToneCutoffDecay(v); break;
        case TLpMinMult: store(index, v); voices.setToneCutoffMin(v); break;
        case ALpMaxMult: store(index, v); voices.setAttackCutoffMax(v); break;
        case ALpDecay: store(index, v); voices.setAttackCutoffDecay(v); break;
        case ALpMinMult: store(index, v); voices.setAttackCutoffMin(v); break;
        case Attack: store(index, v); voices.setAttackTime(v); break;
        case Decay: store(index, v); voices.setDecayTime(v); break;
        case Sustain: store(index, voices.setSustain(v)); break;  // denormal-small levels are stored as 0
        case Release: store(index, v); voices.setReleaseTime(v); break;
        case Delay1:
        case Delay2:
        case Feedback1:
        case Feedback2:
        case TLpRes:
        case ALpRes:
        case XdLengthL:
        case XdLengthR: store(index, v); deriveMultiField(index); break;
        case XDelayOn:
        case ReverbOn: store(index, switchValue(v)); deriveMultiField(index); break;
        case XdFbL: store(index, v); crossDelay.setFeedback(v); break;
        case XdMix: store(index, v); crossDelay.setMix(v); break;
        case XdTempoSync:
            // Synchronising needs a host that sends its tempo.
            store(index, v != 0.0f && canHostDo("sendVstTimeInfo") == 1 ? 1.0f : 0.0f);
            break;
        case ReverbTime: store(index, v); reverb.setTime(v); break;
        case ReverbWet: store(index, v); reverb.setWet(v); break;
        case ReverbDry: store(index, v); reverb.setDry(v); break;
        case DistOn: store(index, switchValue(v)); output.setDistortionOn(v != 0.0f); break;
        case DistDry: store(index, v); output.setDistortionDry(v); break;
        case DistWet: store(index, v); output.setDistortionWet(v); break;
        case Panning: store(index, v); output.setPanning(v); break;
        case VolumeMajor: store(index, v); output.setMasterGain(v); break;
        case VolumeMinor: store(index, v); output.setOutputGain(v); break;
        case AftertouchOn: store(index, switchValue(v)); voices.setAftertouch(v != 0.0f); break;
        case AUnderAdsr: store(index, switchValue(v)); voices.setAttackUnderAdsr(v != 0.0f); break;
        case MidiLearn: store(index, v); learner.setLearnValue(v); break;
        case Polyphony: store(index, v); voices.setVoiceLimit(voiceLimitOf(v)); break;
        default: {
            // Controller partners bind their controller; "XD FB R", its partner
            // and the spare indices are inert.
            const int32_t target = partnerTarget(index);
            if (target < 0) break;
            store(index, v);
            learner.assignController(target, v);
            break;
        }
    }
    // The editor shows every accepted change (it only marks it here; the
    // window catches up on its own thread).
    if (synthEditor != nullptr) synthEditor->setParameter(index, v);
}

float SynthEffect::getParameter(int32_t index) { return validIndex(index) ? currentValue(index) : 0.0f; }

void SynthEffect::getParamName(int32_t index, char* text) {
    if (text) std::strcpy(text, paramName(index));
}

void SynthEffect::getParamLabel(int32_t index, char* label) {
    if (label) std::strcpy(label, paramLabel(index));
}

void SynthEffect::getParamDisplay(int32_t index, char* text) {
    if (!text) return;
    DisplayInputs inputs;
    inputs.value = getParameter(index);
    inputs.tempoSyncOn = tempoSyncOn();
    inputs.voiceLimit = voices.voiceLimit();
    if (index == XdLengthL) inputs.syncDivision = crossDelay.divisionL();
    if (index == XdLengthR) inputs.syncDivision = crossDelay.divisionR();
    paramDisplay(index, inputs, text);
}

bool SynthEffect::string2Parameter(int32_t index, char* text) {
    if (!text) return true;  // the host asks whether text entry is possible: it always is
    float value;
    if (!parseTypedValue(index, text, value)) return false;
    setParameter(index, value);
    return true;
}

}  // namespace morvel
