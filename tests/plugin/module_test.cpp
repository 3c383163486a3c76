// The built module as a host sees it: loaded through its entry point, asked
// for its identity and capabilities, driven through the dispatcher and the
// audio callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace morvel {
namespace {

using host::HostCall;
using host::HostOptions;
using host::PluginHost;

// EXPECT rather than ASSERT is used, so a failed load is reported with the host's error text and
// null is still returned; callers must check it. The default HostOptions are passed through
// unchanged.
std::unique_ptr<PluginHost> loadMorvel(const HostOptions& options = {}) {
    std::string error;
    auto plugin = PluginHost::load(MORVEL_MODULE_PATH, error, options);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// The member initialiser loads the module before SetUp runs, so every TEST_F gets its own freshly
// loaded instance that has not been started. SetUp only stops the test if that load failed.
class Module : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(plugin, nullptr); }
    std::unique_ptr<PluginHost> plugin = loadMorvel();
};

// Every field of the effect record is compared with an exact value. The flags comparison uses
// equality, so any extra flag bit fails it.
TEST_F(Module, ReportsItselfAsTheMorvelInstrument) {
    const AEffect& record = *plugin->effect();
    EXPECT_EQ(record.magic, fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(record.uniqueID, fourCharCode('Z', 'r', 'M', 'v'));
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.numPrograms, 64);
    EXPECT_EQ(record.numParams, 109);
    EXPECT_EQ(record.numInputs, 0);
    EXPECT_EQ(record.numOutputs, 2);
    EXPECT_EQ(record.flags, effFlagsHasEditor | effFlagsHasClip | effFlagsCanReplacing | effFlagsIsSynth);
    EXPECT_EQ(record.flags & effFlagsHasVu, 0);
    EXPECT_EQ(record.initialDelay, 0);
    EXPECT_EQ(record.realQualities, 0);
    EXPECT_EQ(record.offQualities, 0);
    EXPECT_EQ(record.ioRatio, 1.0f);
}

// Each string query must answer 1 through the raw dispatcher as well as through the wrappers. A
// null buffer must also answer 1.
TEST_F(Module, NamesVendorAndCategory) {
    EXPECT_EQ(plugin->effectName(), "Morvel");
    EXPECT_EQ(plugin->productString(), "Morvel");
    EXPECT_EQ(plugin->vendorString(), "Zarn Revev Orazid");
    char text[256] = {};
    EXPECT_EQ(plugin->dispatch(effGetEffectName, 0, 0, text), 1);
    EXPECT_EQ(plugin->dispatch(effGetVendorString, 0, 0, text), 1);
    EXPECT_EQ(plugin->dispatch(effGetProductString, 0, 0, text), 1);
    EXPECT_EQ(plugin->dispatch(effGetVendorVersion), 1);
    EXPECT_EQ(plugin->dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(plugin->dispatch(effGetEffectName, 0, 0, nullptr), 1) << "a null buffer must not crash";
}

// Matching is exact. A trailing space, an extra suffix, a plural, a capital letter, a prefix or an
// empty text all get -1. A null text must also give -1.
TEST_F(Module, CanDoAnswersYesToExactlyFourTextsAndNoToEverythingElse) {
    struct CanDoCase {
        const char* text;
        int32_t answer;
    };
    const CanDoCase cases[] = {
        {"receiveVstEvents", 1},     {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", 1},
        {"2in2out", 1},              {"receiveVstEventsX", -1},  {"receiveVstEvents ", -1},
        {"receiveVstMidiEvents", -1}, {"ReceiveVstEvents", -1},  {"receiveVst", -1},
        {"", -1},                    {"sendVstEvents", -1},      {"bypass", -1},
        {"1in2out", -1},
    };
    for (const CanDoCase& c : cases) EXPECT_EQ(plugin->canDo(c.text), c.answer) << '"' << c.text << '"';
    EXPECT_EQ(plugin->dispatch(effCanDo, 0, 0, nullptr), -1);
}

TEST_F(Module, OutputPinsAreNamedFromOneAndMarkedActiveStereo) {
    for (int32_t index : {0, 1}) {
        VstPinProperties pin;
        // Filling the record with 0x55 bytes shows afterwards which bytes the plug-in wrote.
        std::memset(&pin, 0x55, sizeof pin);
        EXPECT_EQ(plugin->dispatch(effGetOutputProperties, index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, index == 0 ? "Morvel 1" : "Morvel 2");
        EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
        // An int whose four bytes are all 0x55 reads as 0x55555555. An unchanged value here means
        // the arrangement field was not written.
        EXPECT_EQ(pin.arrangementType, 0x55555555) << "fields other than label and flags stay untouched";
        EXPECT_EQ(pin.shortLabel[0], 0x55);
    }
    // Index 2 is one past the two outputs, and -1 is negative. Both must answer 0 and leave the
    // label's first byte as 0x55.
    for (int32_t index : {2, -1}) {
        VstPinProperties pin;
        std::memset(&pin, 0x55, sizeof pin);
        EXPECT_EQ(plugin->dispatch(effGetOutputProperties, index, 0, &pin), 0) << index;
        EXPECT_EQ(pin.label[0], 0x55) << index;
    }
    EXPECT_EQ(plugin->dispatch(effGetOutputProperties, 0, 0, nullptr), 0);
    VstPinProperties input{};
    // The record declares no inputs, so the input-pin query answers 0.
    EXPECT_EQ(plugin->dispatch(effGetInputProperties, 0, 0, &input), 0);
}

// Each row gives the opcode, the value argument and the exact return value. For
// effSetTotalSampleToProcess the answer echoes the value passed, so 123456 comes back as 123456.
TEST_F(Module, DispatcherGivesTheFixedAnswers) {
    struct AnswerCase {
        const char* what;
        int32_t opcode;
        intptr_t value;
        intptr_t answer;
    };
    const AnswerCase cases[] = {
        {"identify", effIdentify, 0, fourCharCode('N', 'v', 'E', 'f')},
        {"keys required", effKeysRequired, 0, 1},
        {"VST version", effGetVstVersion, 0, 2300},
        {"current MIDI program", effGetCurrentMidiProgram, 0, -1},
        {"total samples to process", effSetTotalSampleToProcess, 123456, 123456},
        {"program categories", effGetNumProgramCategories, 0, 1},
        {"can be automated", effCanBeAutomated, 0, 1},
        {"connect input", effConnectInput, 1, 1},
        {"connect output", effConnectOutput, 0, 1},
        {"VU", effGetVu, 0, 0},
        {"chunk", effGetChunk, 0, 0},
        {"tail size", effGetTailSize, 0, 0},
        {"bypass", effSetBypass, 1, 0},
        {"start process", effStartProcess, 0, 0},
        {"stop process", effStopProcess, 0, 0},
        {"MIDI program name", effGetMidiProgramName, 0, 0},
        {"editor rect into no record", effEditGetRect, 0, 0},
        {"editor open without a parent window", effEditOpen, 0, 0},
        {"knob mode", effSetEditKnobMode, 0, 1},
        {"vendor specific other than the editor's test hook", effVendorSpecific, 0x48656164, 0},
        {"process events", effProcessEvents, 0, 1},
        {"unknown opcode", 9999, 0, 0},
    };
    for (const AnswerCase& c : cases) {
        // effProcessEvents reads a VstEvents list from ptr. An empty list is passed so the call
        // has a real record to read.
        if (c.opcode == effProcessEvents) {
            VstEvents none{};
            EXPECT_EQ(plugin->dispatch(c.opcode, 0, c.value, &none), c.answer) << c.what;
        } else {
            EXPECT_EQ(plugin->dispatch(c.opcode, 0, c.value), c.answer) << c.what;
        }
    }
}

TEST_F(Module, SpeakerArrangementQueryWritesNullIntoBothPointers) {
    int dummy = 0;
    void* input = &dummy;
    void* output = &dummy;
    // The value argument carries the address of the input pointer and ptr the address of the
    // output pointer. The query must return 0 and overwrite both pointers with null.
    EXPECT_EQ(plugin->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
}

TEST_F(Module, SetProgramOutsideTheBankKeepsTheSelection) {
    plugin->dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(plugin->dispatch(effGetProgram), 5);
    // 64 is one past the last program and -1 is negative. Neither may move the selection away from
    // program 5.
    plugin->dispatch(effSetProgram, 0, 64);
    EXPECT_EQ(plugin->dispatch(effGetProgram), 5);
    plugin->dispatch(effSetProgram, 0, -1);
    EXPECT_EQ(plugin->dispatch(effGetProgram), 5);
    // Before the plug-in is started, the name of program 5 is its placeholder: the index is padded
    // to seven characters and followed by " - default".
    EXPECT_EQ(plugin->programName(), "      5 - default");
}

TEST_F(Module, ProgramNamesBeforeOpenAreTheDefaults) {
    EXPECT_EQ(plugin->programName(), "      0 - default");
    EXPECT_EQ(plugin->programNameIndexed(5), "      5 - default");
    // Index 64 is refused with 0 even when the buffer is null.
    EXPECT_EQ(plugin->dispatch(effGetProgramNameIndexed, 64, 0, nullptr), 0);
}

TEST_F(Module, StartingAsksForTimeInfoOnOpenAndForMidiOnResume) {
    // Clearing the log first drops the calls made during loading, so only the calls made while
    // starting are inspected. Starting must both ask whether the host can do "sendVstTimeInfo" and
    // send audioMasterWantMidi with value 1.
    plugin->clearCalls();
    plugin->start(48000.0f, 256);
    bool askedTimeInfo = false;
    bool wantsMidi = false;
    for (const HostCall& call : plugin->calls()) {
        askedTimeInfo |= call.opcode == audioMasterCanDo && call.text == "sendVstTimeInfo";
        wantsMidi |= call.opcode == audioMasterWantMidi && call.value == 1;
    }
    EXPECT_TRUE(askedTimeInfo);
    EXPECT_TRUE(wantsMidi);
}

TEST_F(Module, CloseAnswersOneAndTheEffectIsGone) {
    // After effClose the host drops its effect pointer. From then on dispatch answers 0, and a
    // second close must do nothing harmful.
    EXPECT_EQ(plugin->dispatch(effClose), 1);
    EXPECT_EQ(plugin->effect(), nullptr);
    EXPECT_EQ(plugin->dispatch(effGetVstVersion), 0) << "nothing left to answer";
    plugin->close();  // a second close is harmless
}

TEST_F(Module, WithNoNotesBothAudioCallbacksOverwriteNanFilledBuffersWithSilence) {
    plugin->start(44100.0f, 512);
    plugin->sendMidi({});
    constexpr int32_t kFrames = 512;
    for (bool replacing : {true, false}) {
        // NaN-filled buffers reveal any sample the callback fails to write. Both process and
        // processReplacing must leave exact zeros, so process may not add its output onto what the
        // buffer already holds.
        std::vector<float> left(kFrames, std::numeric_limits<float>::quiet_NaN());
        std::vector<float> right(kFrames, std::numeric_limits<float>::quiet_NaN());
        if (replacing)
            plugin->processReplacing(left.data(), right.data(), kFrames);
        else
            plugin->process(left.data(), right.data(), kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(left[i], 0.0f) << (replacing ? "processReplacing" : "process") << " sample " << i;
            ASSERT_EQ(right[i], 0.0f) << (replacing ? "processReplacing" : "process") << " sample " << i;
        }
    }
}

TEST_F(Module, AnEmptyBlockLeavesTheBuffersAlone) {
    plugin->start(44100.0f, 512);
    float left[4] = {1, 2, 3, 4};
    float right[4] = {5, 6, 7, 8};
    // With zero frames neither callback may write to the buffers, so the seeded values 1 and 8
    // must still be there.
    plugin->processReplacing(left, right, 0);
    plugin->process(left, right, 0);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[3], 8.0f);
}

TEST(ModuleEntry, MainAndVstPluginMainAreTheSameFunction) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here instead
    // of at first use.
    void* library = dlopen(MORVEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    void* vstPluginMain = dlsym(library, "VSTPluginMain");
    void* main = dlsym(library, "main");
    EXPECT_NE(vstPluginMain, nullptr);
    // The two entry names must resolve to the same address.
    EXPECT_EQ(main, vstPluginMain);
    // A mangled C++ name from inside the module must not be found among the exported symbols.
    EXPECT_EQ(dlsym(library, "_ZN6morvel11floatToTextEfPc"), nullptr)
        << "internal symbols must stay hidden";
    dlclose(library);
}

TEST(ModuleEntry, AHostAnsweringVersionZeroGetsNoEffect) {
    HostOptions options;
    // When the host answers the version query with 0, the entry point returns null. load must then
    // fail with exactly this message.
    options.versionAnswer = 0;
    std::string error;
    EXPECT_EQ(PluginHost::load(MORVEL_MODULE_PATH, error, options), nullptr);
    EXPECT_EQ(error, "the plug-in refused to start (entry point returned null)");
}

TEST(ModuleEntry, TheVersionQueryComesWithoutAnEffectAndAllArgumentsZero) {
    auto plugin = loadMorvel();
    ASSERT_NE(plugin, nullptr);
    ASSERT_FALSE(plugin->calls().empty());
    // The first host call logged during loading must be the version query, with index, value and
    // opt all zero.
    const HostCall& first = plugin->calls().front();
    EXPECT_EQ(first.opcode, audioMasterVersion);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.value, 0);
    EXPECT_EQ(first.opt, 0.0f);
}

}  // namespace
}  // namespace morvel
