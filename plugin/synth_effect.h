// The one effect object a host talks to: Morvel's identity, its lifecycle and
// every operation the dispatcher reaches. Each group of operations lives in the
// file of the subsystem that owns it (named below).
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/cross_delay.h"
#include "effects/line_preparer.h"
#include "effects/output_stage.h"
#include "effects/reverb.h"
#include "editor/synth_editor.h"
#include "effects/voice_delay_network.h"
#include "engine/midi_event_queue.h"
#include "engine/voice_engine.h"
#include "plugin/thread_handover.h"
#include "plugin/voice_run.h"
#include "params/midi_learn.h"
#include "params/param_id.h"
#include "params/program.h"
#include "params/program_store.h"
#include "vst2/plugin_base.h"

namespace morvel {

constexpr int32_t kMorvelUniqueId = fourCharCode('Z', 'r', 'M', 'v');  // 0x5A724D76

class SynthEffect : public PluginBase, public SynthEditorTarget {
public:
    // A null callback builds a host-less effect (tools, tests) that keeps the
    // neutral identity of PluginBase.
    explicit SynthEffect(audioMasterCallback hostCallback);
    ~SynthEffect() override;

    // False when the program store could not be allocated: the effect must
    // then be deleted unused.
    bool constructed() const { return programs.allocated(); }

    // Lifecycle and identity (plugin/synth_effect.cpp).
    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    int32_t getVendorVersion() override { return 1; }
    int32_t getPlugCategory() override { return kPlugCategSynth; }
    int32_t canDo(const char* text) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    // The editor's test hook (vst2/editor_probe.h); 0 for anything else.
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // MIDI learn state as the editor shows it.
    bool learnArmed() const override { return learner.armed(); }
    int32_t learnTarget() const override { return learner.target(); }

    // Parameters (plugin/parameter_application.cpp).
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParamName(int32_t index, char* text) override;
    void getParamLabel(int32_t index, char* label) override;
    void getParamDisplay(int32_t index, char* text) override;
    bool string2Parameter(int32_t index, char* text) override;

    // Programs (plugin/program_selection.cpp).
    void setProgram(int32_t index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool copyProgram(int32_t destination) override;
    void loadFactoryBank();

    // MIDI intake and the message table (plugin/midi_handler.cpp).
    int32_t processEvents(VstEvents* events) override;
    void handleMidiMessage(const VstMidiEvent& event);
    // The editor's polyphony buttons: one voice more or less, through setParameter.
    void increaseVoiceLimit() override;
    void decreaseVoiceLimit() override;

    // Audio (plugin/render_loop.cpp). Both callbacks overwrite the outputs.
    void process(float** inputs, float** outputs, int32_t frames) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void renderBlock(float** outputs, int32_t frames);

    // Read access for tests and tools that hold the effect directly.
    const VoiceEngine& voiceEngine() const { return voices; }
    const VoiceDelayNetworkBank& delayNetworks() const { return networks; }
    const CrossDelay& crossDelayLine() const { return crossDelay; }
    const Reverb& reverbNetwork() const { return reverb; }
    const MidiLearner& midiLearner() const { return learner; }

private:
    // A host thread may store a value while the audio thread reads it: each
    // is one float, read and written whole.
    float currentValue(int32_t index) const {
        return std::atomic_ref<float>(const_cast<float&>(currentValues[index])).load(std::memory_order_relaxed);
    }
    bool tempoSyncOn() const { return currentValue(XdTempoSync) != 0.0f; }
    // Everything that follows the sample rate (open and setSampleRate).
    void applySampleRate();
    // Before a program's values are applied: every voice silent (its delay
    // network is cleared when the note next starts), the reverb's feedback
    // cleared, the allocation forgotten, and the cutoff and tempo countdowns
    // restarted.
    void resetVoices();
    // The render loop's three steps over a run of samples with no event
    // inside: the voices, their networks into the mix, the bus effects.
    void renderVoiceRun(int32_t length);
    void mixVoiceRun(int32_t length);
    void renderBus(float* left, float* right, int32_t length);
    // The render loop's tempo check: a new host tempo re-times the cross delay.
    void pollHostTempo();
    // Longer echo lines come from the preparer while a real-time host
    // renders; offline, or with no worker, they are made in place as before.
    void chooseLineGrowth();
    // Start of a block: what host threads left for the audio thread, in the
    // order a single thread would have done it, then any longer echo lines.
    void takeHandedOver();
    // The derivations that rebuild several fields at once, from the stored value.
    void deriveMultiField(int32_t index);
    // Stores a value in the selected program and in the current-value block.
    void store(int32_t index, float value);

    float currentValues[kNumParams] = {};  // indices no program stores stay 0
    ProgramStore programs;
    MidiLearner learner;
    MidiEventQueue events;
    VoiceEngine voices;
    VoiceDelayNetworkBank networks;
    CrossDelay crossDelay;
    Reverb reverb;
    OutputStage output;
    VoiceRun run;
    int32_t filterUpdateCountdown = 0;
    int32_t tempoCheckCountdown = 0;
    VstTimeInfo* lastTimeInfo = nullptr;
    ThreadHandover handover;
    LinePreparer linePreparer;
    // Owned through PluginBase's editor; told of every parameter change.
    SynthEditor* synthEditor = nullptr;
};

}  // namespace morvel
