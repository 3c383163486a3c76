#include "plugin/synth_effect.h"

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

    // The voice engine has built the note frequencies and holds the shared
    // wavetables; the bus effects take their memory for the start-up rate.
    crossDelay.allocate(sampleRate);
    reverb.setSampleRate(sampleRate);
    reverb.reset();
    networks.allocateNetworks(sampleRate, voices.noteFrequency());

    if (programs.allocate()) setProgram(0);

    // The editor lives as long as the effect; registering it tells the host
    // there is a window to open (effFlagsHasEditor). It opens no window yet.
    auto* port = new SynthEditorPort(*this, *this);
    synthEditor = &port->editor();
    registerEditor(port);
    suspend();
}

// The editor goes first, while the whole effect still stands: closing an
// open window may still end an edit gesture with the host or apply typed
// text. The members then release their own memory: programs, cross-delay
// buffers, network lines and every event node still queued.
SynthEffect::~SynthEffect() {
    synthEditor = nullptr;
    registerEditor(nullptr);
    crossDelay.setPreparer(nullptr);
    linePreparer.stop();
}

void SynthEffect::applySampleRate() {
    voices.setSampleRate(sampleRate);
    networks.allocateNetworks(sampleRate, voices.noteFrequency());
    networks.reapplyDelays();
    voices.setRingOutLength(networks.ringOutLength());
}

void SynthEffect::open() {
    applySampleRate();
    if (canHostDo("sendVstTimeInfo") == 1) {
        lastTimeInfo = getTimeInfo(kVstTempoValid);
        if (lastTimeInfo) crossDelay.setHostTempo(lastTimeInfo->tempo);
    }
    crossDelay.grow();
    crossDelay.reapplyLengths(tempoSyncOn());
    programs.loadFactoryBank();
    setProgram(0);
}

void SynthEffect::close() {}

// Nothing renders now: what host threads left is done here, and echo lines
// the preparer had not delivered are made in place.
void SynthEffect::suspend() {
    handover.stopped();
    const bool linesOwed = linePreparer.requestedSize() > crossDelay.size();
    crossDelay.setPreparer(nullptr);
    linePreparer.stop();
    takeHandedOver();
    if (linesOwed) {
        crossDelay.grow();
        crossDelay.reapplyLengths(tempoSyncOn());
    }
}

void SynthEffect::resume() {
    voices.clearFilterStates();
    crossDelay.clear();
    networks.allocateNetworks(sampleRate, voices.noteFrequency());
    wantEvents(1);
    linePreparer.start();
    chooseLineGrowth();
}

void SynthEffect::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.0f) return;  // a host error must not poison the engine
    PluginBase::setSampleRate(rate);
    applySampleRate();
    crossDelay.setSampleRate(sampleRate, tempoSyncOn());
    // The reverb's decay time is in seconds: its gains follow the rate at once.
    reverb.setSampleRate(sampleRate);
    // The vibrato keeps its rate in Hz; its per-sample step follows the new rate.
    setParameter(VibFreq, currentValue(VibFreq));
    setParameter(VibDev, currentValue(VibDev));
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

intptr_t SynthEffect::vendorSpecific(int32_t index, intptr_t value, void* /*ptr*/, float /*opt*/) {
    if (index != kEditorProbeIndex || value != kEditorProbeMagic || synthEditor == nullptr) return 0;
    return reinterpret_cast<intptr_t>(synthEditor->probe());
}

bool SynthEffect::getOutputProperties(int32_t index, VstPinProperties* properties) {
    if (!properties || index < 0 || index > 1) return false;
    std::snprintf(properties->label, sizeof properties->label, "Morvel %1d", static_cast<int>(index + 1));
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

}  // namespace morvel
