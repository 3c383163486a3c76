// A small VST 2 host: loads a plug-in module, drives it the way a sequencer
// does, answers its host calls and records them. Used by the tests and the
// command-line tools; it holds no knowledge of Morvel itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vst2/vst2.h"

namespace morvel::host {

struct HostOptions {
    intptr_t versionAnswer = 2400;  // what audioMasterVersion returns (0: the plug-in must refuse)
    bool sendsTimeInfo = true;      // canDo "sendVstTimeInfo"; when false, audioMasterGetTime answers null
    double tempo = 120.0;           // VstTimeInfo.tempo
    double sampleRate = 44100.0;    // audioMasterGetSampleRate and VstTimeInfo.sampleRate
    int32_t blockSize = 512;        // audioMasterGetBlockSize
    // audioMasterGetCurrentProcessLevel: this host renders to files, not to a
    // sound card, unless a test says otherwise.
    int32_t processLevel = kVstProcessLevelOffline;
    std::size_t callLimit = 1u << 20;  // calls kept in calls(); later ones are only counted
};

// One plug-in to host call. `text` is the capability asked by audioMasterCanDo.
struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    std::string text;
};

class PluginHost {
public:
    // dlopen the module, find VSTPluginMain (then main), call it with our
    // callback. On failure returns null and fills `error` with a one-line reason.
    static std::unique_ptr<PluginHost> load(const std::string& path, std::string& error,
                                            const HostOptions& options = {});
    ~PluginHost();  // closes the effect if still open, then unloads the module
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    AEffect* effect() const { return effect_; }  // null after close()
    // Every call below is a no-op (answering 0 or empty) once the effect is closed.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // effOpen, effSetSampleRate, effSetBlockSize, effMainsChanged(1). The host
    // then answers its own queries with this rate and block size.
    void start(float sampleRate, int32_t blockSize);

    // The events stay valid until the next send, as hosts guarantee.
    void sendMidi(const std::vector<VstMidiEvent>& events);
    void sendEvents(VstEvents* events);
    void processReplacing(float* left, float* right, int32_t frames);  // advances the time info
    void process(float* left, float* right, int32_t frames);           // the accumulating entry

    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    std::string paramName(int32_t index);
    std::string paramLabel(int32_t index);
    std::string paramDisplay(int32_t index);
    std::string programName();
    std::string programNameIndexed(int32_t index);
    bool string2Parameter(int32_t index, const std::string& text);
    int32_t canDo(const std::string& text);
    std::string effectName();
    std::string vendorString();
    std::string productString();

    void setTempo(double bpm);
    void setSendsTimeInfo(bool yes);
    const VstTimeInfo& timeInfo() const { return timeInfo_; }

    // Calls may arrive from several threads (audio and interface); they are
    // recorded one at a time. Read them once the other threads are done.
    const std::vector<HostCall>& calls() const { return calls_; }
    std::size_t droppedCalls() const { return droppedCalls_; }
    void clearCalls();
    // How many recorded calls used this host opcode.
    std::size_t countCalls(int32_t opcode) const;

    void close();  // effClose; effect() becomes null

private:
    explicit PluginHost(const HostOptions& options);
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string textQuery(int32_t opcode, int32_t index = 0, intptr_t value = 0);
    void advanceTime(int32_t frames);

    void* library_ = nullptr;
    AEffect* effect_ = nullptr;
    HostOptions options_;
    VstTimeInfo timeInfo_{};
    std::mutex callsMutex_;
    std::vector<HostCall> calls_;
    std::size_t droppedCalls_ = 0;
    std::vector<VstMidiEvent> midiEvents_;
    std::vector<unsigned char> eventList_;  // a VstEvents header with room for every pointer
};

VstMidiEvent midiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2 = 0);

// A four-character code ('ZrMv') as text; unprintable bytes show as '?'.
std::string fourCharText(int32_t code);

}  // namespace morvel::host
