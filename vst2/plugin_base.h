// The generic VST 2.3 effect layer: the AEffect record a host holds, the
// dispatcher that turns host opcodes into operations with fixed defaults, the
// calls back into the host, and the text formatters used by parameter displays.
// It knows nothing about synthesis; SynthEffect overrides what it serves.
#pragma once

#include <cstdint>
#include <memory>

#include "vst2/vst2.h"

namespace morvel {

// What the dispatcher needs of an editor window. The effect owns the editor;
// an editor registers itself with registerEditor().
class EditorInterface {
public:
    virtual ~EditorInterface() = default;
    virtual bool getRect(ERect** rect) = 0;
    virtual bool open(void* parentWindow) = 0;
    virtual void close() = 0;
    virtual void idle() = 0;
    virtual bool keyDown(VstKeyCode& key) = 0;
    virtual bool keyUp(VstKeyCode& key) = 0;
    virtual bool setKnobMode(int32_t mode) = 0;
};

class PluginBase {
public:
    PluginBase(audioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams);
    virtual ~PluginBase();
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    AEffect* getAEffect() { return &cEffect; }

    // Parameters and audio.
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    // Sets the value, then tells the host so it can record automation.
    virtual void setParameterAutomated(int32_t index, float value);
    virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) {}

    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // Lifecycle, programs and parameter texts.
    virtual void open() {}
    virtual void close() {}
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgram(int32_t program);
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name);
    virtual void getParamLabel(int32_t index, char* label);
    virtual void getParamDisplay(int32_t index, char* text);
    virtual void getParamName(int32_t index, char* text);
    virtual float getVu() { return 0.0f; }
    // Programs travel as parameter values, never as chunks.
    virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }
    // A rate that is not a positive finite number is ignored.
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual void suspend() {}
    virtual void resume() {}

    // Identity and flags.
    virtual void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    virtual void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    virtual void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    virtual void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    virtual void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    virtual void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
    virtual void wantAsyncOperation(bool state = true) { setFlag(effFlagsExtIsAsync, state); }
    virtual void hasExternalBuffer(bool state = true) { setFlag(effFlagsExtHasBuffer, state); }
    virtual void setRealtimeQualities(int32_t qualities) { cEffect.realQualities = qualities; }
    virtual void setOfflineQualities(int32_t qualities) { cEffect.offQualities = qualities; }
    virtual void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }

    virtual float getSampleRate() { return sampleRate; }
    virtual int32_t getBlockSize() { return blockSize; }

    // Host calls. Without a host callback each returns its default.
    // The host's VST version; 1 when there is no host or it answers 0.
    virtual intptr_t hostVersion();
    virtual void hostIdle();
    virtual void wantEvents(int32_t filter = 1);
    // The host's time record, or null.
    virtual VstTimeInfo* getTimeInfo(int32_t mask);
    // 1 means yes.
    virtual intptr_t canHostDo(const char* text);
    // What the host is doing when asked: kVstProcessLevelOffline while it
    // renders to a file, 0 when it does not say.
    int32_t getCurrentProcessLevel();
    virtual intptr_t beginEdit(int32_t index);
    virtual intptr_t endEdit(int32_t index);
    // Ask the host for its rate and block size; only positive answers are kept.
    virtual float hostSampleRate();
    virtual int32_t hostBlockSize();

    // Parameter display texts; `text` holds at least 9 characters.
    virtual void decibelToText(float gain, char* text);
    virtual void hertzToText(float samples, char* text);
    virtual void millisecondsToText(float samples, char* text);
    virtual void floatToText(float value, char* text);
    virtual void integerToText(int32_t value, char* text);

    virtual EditorInterface* getEditor() { return editor.get(); }
    // Takes ownership of a heap-allocated editor (null removes it) and tells
    // the host whether there is a window to open.
    void registerEditor(EditorInterface* newEditor);

    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2Parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool copyProgram(int32_t /*destination*/) { return false; }
    virtual void inputConnected(int32_t /*index*/, bool /*state*/) {}
    virtual void outputConnected(int32_t /*index*/, bool /*state*/) {}
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual int32_t getPlugCategory() { return kPlugCategUnknown; }
    virtual bool offlineNotify(void* /*audioFiles*/, int32_t /*count*/, bool /*start*/) { return false; }
    virtual bool offlinePrepare(void* /*offline*/, int32_t /*count*/) { return false; }
    virtual bool offlineRun(void* /*offline*/, int32_t /*count*/) { return false; }
    virtual bool processVariableIo(void* /*variableIo*/) { return false; }
    virtual bool setSpeakerArrangement(void* /*input*/, void* /*output*/) { return false; }
    // No speaker arrangement: both of the host's pointers are set to null.
    virtual bool getSpeakerArrangement(void** input, void** output);
    // Stores both and recomputes nothing (unlike setSampleRate).
    virtual void setBlockSizeAndSampleRate(int32_t size, float rate);
    virtual bool setBypass(bool /*on*/) { return false; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getErrorText(char* /*text*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    // effVendorSpecific: whatever the plug-in and a host agreed on; 0 otherwise.
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    // 1 for a supported capability, -1 for anything else.
    virtual int32_t canDo(const char* /*text*/) { return -1; }
    virtual bool setViewPosition(int32_t /*x*/, int32_t /*y*/) { return false; }
    virtual bool getParameterProperties(int32_t /*index*/, void* /*properties*/) { return false; }
    virtual bool keysRequired() { return false; }
    virtual int32_t getVstVersion() { return 2300; }

protected:
    void setFlag(int32_t flag, bool state);

    float sampleRate = 44100.0f;
    std::unique_ptr<EditorInterface> editor;
    audioMasterCallback hostCallback;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram = 0;
    int32_t blockSize = 1024;
    AEffect cEffect;

private:
    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
};

}  // namespace morvel
