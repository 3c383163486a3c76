#include "shell/synth_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace morvel {

namespace {

// Host text buffers for names are at least this large.
void writeName(char* text, const char* name) {
    if (!text) return;
    std::strncpy(text, name, kVstMaxEffectNameLen - 1);
    text[kVstMaxEffectNameLen - 1] = '\0';
}

}  // namespace

SynthEffect::SynthEffect(audioMasterCallback hostCallback)
    : PluginBase(hostCallback, kNumPrograms, kNumParams) {
    // Without a host there is nobody to present the instrument to.
    if (hostCallback) {
        setNumInputs(0);
        setNumOutputs(2);
        canProcessReplacing(true);
        hasVu(false);
        hasClip(true);
        isSynth(true);
        setUniqueID(kMorvelUniqueId);
    }

    // placeholder: note frequencies, wavetables, cross-delay buffers, reverb
    // and the voice delay networks are built here as the engine lands.

    programs = new (std::nothrow) Program[kNumPrograms];
    if (programs) {
        for (int32_t i = 0; i < kNumPrograms; ++i)
            std::snprintf(programs[i].name, kProgramNameSize, "%7d - default", static_cast<int>(i));
        setProgram(0);
    }

    // placeholder: event-queue sentinels here. There is no editor window yet,
    // so effFlagsHasEditor stays clear until one registers itself.
    suspend();
}

SynthEffect::~SynthEffect() {
    delete[] programs;
    programs = nullptr;
    // placeholder: cross-delay buffers, network lines and queue sentinels are released here.
}

void SynthEffect::open() {
    // placeholder: per-rate envelope lengths, network reallocation and "Delay 1"/"Delay 2".
    if (canHostDo("sendVstTimeInfo") == 1) {
        // placeholder: the cross delay reads the host tempo here.
    }
    // placeholder: grow the cross-delay buffers and apply both lengths.
    loadFactoryBank();
    setProgram(0);
}

void SynthEffect::close() {}

void SynthEffect::suspend() {}

void SynthEffect::resume() {
    // placeholder: clear the voice filters, zero the cross delay, reallocate the networks.
    wantEvents(1);
}

void SynthEffect::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f) return;  // a host error must not poison the engine
    PluginBase::setSampleRate(rate);
    // placeholder: phasePerHz, barSamples, envelope lengths, networks, cross delay and vibrato follow the rate.
}

bool SynthEffect::getEffectName(char* name) {
    writeName(name, "Morvel");
    return true;
}

bool SynthEffect::getProductString(char* text) {
    writeName(text, "Morvel");
    return true;
}

bool SynthEffect::getVendorString(char* text) {
    writeName(text, "Zarn Revev Orazid");
    return true;
}

int32_t SynthEffect::canDo(const char* text) {
    if (!text) return -1;
    static constexpr const char* kCapabilities[] = {
        "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
        "2in2out",  // yes, although the instrument has no inputs
    };
    for (const char* capability : kCapabilities)
        if (std::strcmp(text, capability) == 0) return 1;
    return -1;
}

bool SynthEffect::getOutputProperties(int32_t index, VstPinProperties* properties) {
    if (!properties || index < 0 || index > 1) return false;
    std::snprintf(properties->label, sizeof properties->label, "Morvel %1d", static_cast<int>(index + 1));
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

}  // namespace morvel
