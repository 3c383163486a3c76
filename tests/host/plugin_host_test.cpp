// The host library against modules made for the purpose: files that are not
// plug-ins, and a probe plug-in that reports what the host gave it.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace morvel::host {
namespace {

// Each load must fail with null and replace the error string, seeded with "stale", by one line of
// text. For the missing file and the text file only the part naming the path is fixed, since the
// rest comes from the loader's own message.
TEST(PluginLoading, FilesThatAreNotPluginsGiveAClearErrorInsteadOfACrash) {
    const std::string textFile = ::testing::TempDir() + "morvel_not_a_plugin.so";
    {
        std::FILE* file = std::fopen(textFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("this is a text file, not a shared object\n", file);
        std::fclose(file);
    }
    const std::string missing = ::testing::TempDir() + "morvel_no_such_file.so";
    struct LoadCase {
        std::string path;
        std::string errorStart;
    };
    const LoadCase cases[] = {
        {missing, "cannot open " + missing + ": "},
        {textFile, "cannot open " + textFile + ": "},
        {NO_ENTRY_MODULE_PATH, std::string(NO_ENTRY_MODULE_PATH) + " has no VSTPluginMain or main entry point"},
        {BAD_MAGIC_MODULE_PATH, "not a VST 2 plug-in (bad magic)"},
        {MAIN_ONLY_MODULE_PATH, "the plug-in refused to start (entry point returned null)"},
    };
    for (const LoadCase& c : cases) {
        std::string error = "stale";
        EXPECT_EQ(PluginHost::load(c.path, error), nullptr) << c.path;
        // rfind with start position 0 can only match at the very beginning, so this tests that the
        // error starts with the expected prefix.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << "got: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
    // Removes the temporary text file so later runs start from the same state.
    std::remove(textFile.c_str());
}

// Loads the probe module before each test. SetUp runs after construction, so the virtual options()
// call reaches a subclass override such as CappedProbeHost's.
class ProbeHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin = PluginHost::load(PROBE_MODULE_PATH, error, options());
        ASSERT_NE(plugin, nullptr) << error;
    }
    virtual HostOptions options() { return {}; }
    // Asks the probe to make one host call and returns the host's answer.
    intptr_t hostAnswer(int32_t opcode, intptr_t value = 0, const char* text = nullptr) {
        // Sends effVendorSpecific with the host opcode as index; the probe makes that host call
        // and returns the reply. The const_cast is needed because dispatch takes a mutable char
        // pointer.
        return plugin->dispatch(effVendorSpecific, opcode, value, const_cast<char*>(text));
    }
    std::unique_ptr<PluginHost> plugin;
};

// The probe asks canDo "probe-constructing" while it is being built, and that call must be
// recorded by this host; afterwards the effect's user field points back to the PluginHost object.
TEST_F(ProbeHost, CallsMadeWhileThePluginIsConstructedReachThisHost) {
    bool seen = false;
    for (const HostCall& call : plugin->calls())
        seen |= call.opcode == audioMasterCanDo && call.text == "probe-constructing";
    EXPECT_TRUE(seen);
    EXPECT_EQ(plugin->effect()->user, plugin.get());
}

// The defaults answer as a host running at 44100 Hz with 512-sample blocks: three named
// capabilities answer 1, any other capability or a canDo without text answers 0.
TEST_F(ProbeHost, AnswersTheQueriesAsAHostWould) {
    struct AnswerCase {
        const char* what;
        int32_t opcode;
        const char* text;
        intptr_t answer;
    };
    const AnswerCase cases[] = {
        {"version", audioMasterVersion, nullptr, 2400},
        {"sample rate", audioMasterGetSampleRate, nullptr, 44100},
        {"block size", audioMasterGetBlockSize, nullptr, 512},
        {"want MIDI", audioMasterWantMidi, nullptr, 1},
        {"begin edit", audioMasterBeginEdit, nullptr, 1},
        {"end edit", audioMasterEndEdit, nullptr, 1},
        {"automate", audioMasterAutomate, nullptr, 0},
        {"current id", audioMasterCurrentId, nullptr, 0},
        {"canDo sendVstTimeInfo", audioMasterCanDo, "sendVstTimeInfo", 1},
        {"canDo receiveVstMidiEvent", audioMasterCanDo, "receiveVstMidiEvent", 1},
        {"canDo sendVstMidiEvent", audioMasterCanDo, "sendVstMidiEvent", 1},
        {"canDo something else", audioMasterCanDo, "openFileSelector", 0},
        {"canDo without text", audioMasterCanDo, nullptr, 0},
    };
    for (const AnswerCase& c : cases) EXPECT_EQ(hostAnswer(c.opcode, 0, c.text), c.answer) << c.what;
    // GetTime with kVstTempoValid returns the address of the host's own time record.
    EXPECT_EQ(hostAnswer(audioMasterGetTime, kVstTempoValid), reinterpret_cast<intptr_t>(&plugin->timeInfo()));
}

// Calls are kept in order of arrival, and countCalls counts one opcode among them.
TEST_F(ProbeHost, RecordsEveryCallWithItsArguments) {
    plugin->clearCalls();
    hostAnswer(audioMasterAutomate, 0);
    hostAnswer(audioMasterBeginEdit, 0);
    ASSERT_EQ(plugin->calls().size(), 2u);
    EXPECT_EQ(plugin->calls()[0].opcode, audioMasterAutomate);
    EXPECT_EQ(plugin->calls()[1].opcode, audioMasterBeginEdit);
    EXPECT_EQ(plugin->countCalls(audioMasterBeginEdit), 1u);
    plugin->clearCalls();
    EXPECT_TRUE(plugin->calls().empty());
}

// start changes what the plug-in's own later queries return as well as the sample rate in the time
// record.
TEST_F(ProbeHost, StartTellsThePluginAndItsOwnQueriesTheNewRateAndBlockSize) {
    plugin->start(48000.0f, 256);
    EXPECT_EQ(hostAnswer(audioMasterGetSampleRate), 48000);
    EXPECT_EQ(hostAnswer(audioMasterGetBlockSize), 256);
    EXPECT_EQ(plugin->timeInfo().sampleRate, 48000.0);
}

// The probe reports through its parameters: 0 the event count, 1 the last event's delta frames, 2
// to 4 its status and data bytes, with 0xB0 read back as 176.
TEST_F(ProbeHost, SendMidiDeliversEveryEventAndTheLastOneIntact) {
    plugin->sendMidi({midiEvent(0, 0x90, 60, 100), midiEvent(10, 0x80, 60), midiEvent(300, 0xB0, 64, 127)});
    EXPECT_EQ(plugin->getParameter(0), 3.0f);
    EXPECT_EQ(plugin->getParameter(1), 300.0f);
    EXPECT_EQ(plugin->getParameter(2), 176.0f);
    EXPECT_EQ(plugin->getParameter(3), 64.0f);
    EXPECT_EQ(plugin->getParameter(4), 127.0f);
    plugin->sendMidi({});
    EXPECT_EQ(plugin->getParameter(0), 0.0f) << "an empty list is still sent, as hosts do every block";
}

// The probe writes the time record's sample position into left[0] and the tempo into right[0]; the
// default tempo reads 120, and the second block starts at sample 256.
TEST_F(ProbeHost, TimeInfoFollowsTheRenderedSamplesAndTheTempo) {
    float left[256];
    float right[256];
    plugin->processReplacing(left, right, 256);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[0], 120.0f);
    plugin->setTempo(90.0);
    plugin->processReplacing(left, right, 256);
    EXPECT_EQ(left[0], 256.0f);
    EXPECT_EQ(right[0], 90.0f);
    // After both blocks 512 samples have passed: 512 / 44100 s ≈ 0.01161 s, times 90 / 60 beats
    // per second, is about 0.01741 quarter notes.
    EXPECT_DOUBLE_EQ(plugin->timeInfo().ppqPos, 512.0 / 44100.0 * 90.0 / 60.0);
    EXPECT_TRUE(plugin->timeInfo().flags & kVstTempoValid);
}

// With time info off, the capability query answers 0 and GetTime gives no record, which the probe
// reports by writing -1.
TEST_F(ProbeHost, AHostWithoutTimeInfoSaysSoAndGivesNoRecord) {
    plugin->setSendsTimeInfo(false);
    EXPECT_EQ(hostAnswer(audioMasterCanDo, 0, "sendVstTimeInfo"), 0);
    float left[8];
    float right[8];
    plugin->processReplacing(left, right, 8);
    EXPECT_EQ(left[0], -1.0f);
}

// The probe adds 1 to each sample of the buffers it is given, so 1 becomes 2 on the left and 2
// becomes 3 on the right.
TEST_F(ProbeHost, TheAccumulatingCallbackReceivesTheHostsBuffers) {
    float left[4] = {1, 1, 1, 1};
    float right[4] = {2, 2, 2, 2};
    plugin->process(left, right, 4);
    EXPECT_EQ(left[3], 2.0f);
    EXPECT_EQ(right[0], 3.0f);
}

// After close, every call returns zero or an empty name and leaves the host's buffers untouched.
TEST_F(ProbeHost, AfterCloseEveryCallIsANoOp) {
    plugin->close();
    EXPECT_EQ(plugin->effect(), nullptr);
    EXPECT_EQ(plugin->dispatch(effGetVstVersion), 0);
    EXPECT_EQ(plugin->getParameter(0), 0.0f);
    EXPECT_EQ(plugin->effectName(), "");
    float left[2] = {9, 9};
    float right[2] = {9, 9};
    plugin->processReplacing(left, right, 2);
    plugin->sendMidi({midiEvent(0, 0x90, 60, 1)});
    EXPECT_EQ(left[0], 9.0f);
}

// Overrides options() so that the fixture loads the probe with room for only two recorded calls.
class CappedProbeHost : public ProbeHost {
protected:
    HostOptions options() override {
        HostOptions capped;
        capped.callLimit = 2;
        return capped;
    }
};

// Of five calls, the first two are kept and the three beyond the limit are only counted.
TEST_F(CappedProbeHost, CallsBeyondTheLimitAreCountedNotKept) {
    plugin->clearCalls();
    for (int i = 0; i < 5; ++i) hostAnswer(audioMasterIdle);
    EXPECT_EQ(plugin->calls().size(), 2u);
    EXPECT_EQ(plugin->droppedCalls(), 3u);
}

}  // namespace
}  // namespace morvel::host
