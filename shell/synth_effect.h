// The one effect object a host talks to: Morvel's identity, its lifecycle and
// every operation the dispatcher reaches. Each group of operations lives in the
// file of the subsystem that owns it (named below).
#pragma once

#include <cstdint>

#include "params/param_id.h"
#include "params/program.h"
#include "shell/plugin_base.h"

namespace morvel {

constexpr int32_t kMorvelUniqueId = fourCharCode('Z', 'r', 'M', 'v');  // 0x5A724D76

class SynthEffect : public PluginBase {
public:
    // A null callback builds a host-less effect (tools, tests) that keeps the
    // neutral identity of PluginBase.
    explicit SynthEffect(audioMasterCallback hostCallback);
    ~SynthEffect() override;

    // False when the program store could not be allocated: the effect must
    // then be deleted unused.
    bool constructed() const { return programs != nullptr; }

    // Lifecycle and identity (shell/synth_effect.cpp).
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

    // Parameters (params/parameter_application.cpp).
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void getParamName(int32_t index, char* text) override;
    void getParamLabel(int32_t index, char* label) override;
    void getParamDisplay(int32_t index, char* text) override;
    bool string2Parameter(int32_t index, char* text) override;

    // Programs (params/program_selection.cpp).
    void setProgram(int32_t index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool copyProgram(int32_t destination) override;
    void loadFactoryBank();

    // MIDI intake (engine/midi_handler.cpp).
    int32_t processEvents(VstEvents* events) override;

    // Audio (engine/render_loop.cpp). Both callbacks overwrite the outputs.
    void process(float** inputs, float** outputs, int32_t frames) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void renderBlock(float** outputs, int32_t frames);

private:
    float currentValues[kNumParams] = {};
    Program* programs = nullptr;  // kNumPrograms records
};

}  // namespace morvel
