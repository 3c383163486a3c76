// The generic effect layer seen from the host side: the record it publishes,
// how opcodes reach operations, the editor hooks and the calls back to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vst2/plugin_base.h"
#include "tests/support/fake_host.h"

namespace morvel {
namespace {

using testsupport::FakeHost;

// Calls through the published record's dispatcher pointer, as a host would, so each test goes
// through the opcode routing rather than calling members directly; unused arguments default to
// zero, null or 0.0.
intptr_t dispatch(PluginBase& effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
    AEffect* record = effect.getAEffect();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

// Remembers which operations the dispatcher reached and with what.
class ProbeEffect : public PluginBase {
public:
    // Passes 64 programs and 109 parameters to the base; the record test expects exactly these
    // counts, and setParameter and getParameter bound their array by the same 109. The log and
    // flag pointers are optional, and a null log makes note do nothing.
    explicit ProbeEffect(audioMasterCallback host = nullptr, std::vector<std::string>* log = nullptr,
                         bool* destroyed = nullptr)
        : PluginBase(host, 64, 109), log(log), destroyed(destroyed) {}
    // Sets the caller's flag and then logs, so the close test can check both that deletion
    // happened and that it came after close.
    ~ProbeEffect() override {
        if (destroyed) *destroyed = true;
        note("destroyed");
    }

    // Records each index that reaches the operation, then lets the base handle it so that
    // effGetProgram can answer with the stored program.
    void setProgram(int32_t program) override {
        programsRequested.push_back(program);
        PluginBase::setProgram(program);
    }
    void close() override { note("close"); }
    void resume() override { note("resume"); }
    void suspend() override { note("suspend"); }
    void setSampleRate(float rate) override {
        note("setSampleRate");
        PluginBase::setSampleRate(rate);
    }
    void setBlockSize(int32_t size) override {
        note("setBlockSize");
        PluginBase::setBlockSize(size);
    }
    // Returns whatever the test put into vu, so the VU test can feed exact levels, including NaN
    // and infinity.
    float getVu() override { return vu; }
    // Indices outside 0..108 are ignored on write and read back as 0.0.
    void setParameter(int32_t index, float value) override {
        if (index >= 0 && index < 109) values[index] = value;
    }
    float getParameter(int32_t index) override { return (index >= 0 && index < 109) ? values[index] : 0.0f; }

    std::vector<int32_t> programsRequested;
    float vu = 0.0f;

private:
    void note(const char* what) {
        if (log) log->push_back(what);
    }
    std::vector<std::string>* log;
    bool* destroyed;
    // Zero-initialised, so a parameter never set reads as 0.0.
    float values[109] = {};
};

// Checks the record right after construction: the fixed magic, a neutral identity, the counts
// ProbeEffect passed, one input and two outputs, no flags, object pointing back at the effect, and
// the defaults of 44100 Hz, block size 1024 and program 0.
TEST(EffectRecord, StartsWithANeutralIdentityUntilTheEffectSetsItsOwn) {
    ProbeEffect effect;
    const AEffect& record = *effect.getAEffect();
    EXPECT_EQ(record.magic, fourCharCode('V', 's', 't', 'P'));
    EXPECT_EQ(record.uniqueID, fourCharCode('N', 'o', 'E', 'f'));
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.numPrograms, 64);
    EXPECT_EQ(record.numParams, 109);
    EXPECT_EQ(record.numInputs, 1);
    EXPECT_EQ(record.numOutputs, 2);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(record.initialDelay, 0);
    EXPECT_EQ(record.realQualities, 0);
    EXPECT_EQ(record.offQualities, 0);
    EXPECT_EQ(record.ioRatio, 1.0f);
    EXPECT_EQ(record.object, static_cast<void*>(&effect));
    EXPECT_EQ(record.user, nullptr);
    EXPECT_NE(record.process, nullptr);
    EXPECT_NE(record.processReplacing, nullptr);
    EXPECT_NE(record.setParameter, nullptr);
    EXPECT_NE(record.getParameter, nullptr);
    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
    EXPECT_EQ(effect.getProgram(), 0);
}

TEST(EffectRecord, FlagSettersSetAndClearOneBitEach) {
    struct FlagCase {
        void (PluginBase::*setter)(bool);
        int32_t bit;
    };
    // Pairs each setter, as a member-function pointer, with the one bit it must control.
    const FlagCase cases[] = {
        {&PluginBase::hasVu, effFlagsHasVu},
        {&PluginBase::hasClip, effFlagsHasClip},
        {&PluginBase::canMono, effFlagsCanMono},
        {&PluginBase::canProcessReplacing, effFlagsCanReplacing},
        {&PluginBase::programsAreChunks, effFlagsProgramChunks},
        {&PluginBase::isSynth, effFlagsIsSynth},
        {&PluginBase::noTail, effFlagsNoSoundInStop},
        {&PluginBase::wantAsyncOperation, effFlagsExtIsAsync},
        {&PluginBase::hasExternalBuffer, effFlagsExtHasBuffer},
    };
    ProbeEffect effect;
    // Flags start at 0 and each case clears its bit again, so equality with exactly c.bit means
    // the setter touched no other bit.
    for (const FlagCase& c : cases) {
        (effect.*c.setter)(true);
        EXPECT_EQ(effect.getAEffect()->flags, c.bit);
        (effect.*c.setter)(false);
        EXPECT_EQ(effect.getAEffect()->flags, 0);
    }
}

// Indices of 64 and above, including 2^40, must not reach setProgram; 63, -1 and -(2^40) must. The
// low 32 bits of -(2^40) are 0, so plain truncation would select program 0; the test expects
// INT32_MIN instead. The final query answering 63 shows that the negative indices, though passed
// on, did not replace the stored program.
TEST(HostDispatcher, SetProgramIgnoresIndicesFromTheProgramCountUpAndPassesNegativeOnes) {
    ProbeEffect effect;
    dispatch(effect, effSetProgram, 0, 64);
    dispatch(effect, effSetProgram, 0, intptr_t{1} << 40);
    EXPECT_TRUE(effect.programsRequested.empty());

    dispatch(effect, effSetProgram, 0, 63);
    dispatch(effect, effSetProgram, 0, -1);
    dispatch(effect, effSetProgram, 0, -(intptr_t{1} << 40));  // must not wrap onto program 0
    EXPECT_EQ(effect.programsRequested, (std::vector<int32_t>{63, -1, std::numeric_limits<int32_t>::min()}));
    EXPECT_EQ(dispatch(effect, effGetProgram), 63);
}

// Built with new because effClose deletes the effect. The log order shows close runs before the
// destructor, and the effect is not touched after the dispatch.
TEST(HostDispatcher, CloseRunsTheEffectsCloseThenDeletesItAndAnswersOne) {
    std::vector<std::string> log;
    bool destroyed = false;
    auto* effect = new ProbeEffect(nullptr, &log, &destroyed);
    AEffect* record = effect->getAEffect();
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log, (std::vector<std::string>{"close", "destroyed"}));
}

// The value 7 resumes just as 1 does, so only zero counts as off.
TEST(HostDispatcher, MainsChangedResumesOnAnyNonZeroValueAndSuspendsOnZero) {
    std::vector<std::string> log;
    ProbeEffect effect(nullptr, &log);
    dispatch(effect, effMainsChanged, 0, 1);
    dispatch(effect, effMainsChanged, 0, 0);
    dispatch(effect, effMainsChanged, 0, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"resume", "suspend", "resume"}));
}

// The combined opcode answers 1 and stores both values without reaching the overridden
// setSampleRate or setBlockSize, so the log stays empty.
TEST(HostDispatcher, BlockSizeAndSampleRateTogetherAreStoredWithoutRecomputing) {
    std::vector<std::string> log;
    ProbeEffect effect(nullptr, &log);
    EXPECT_EQ(dispatch(effect, effSetBlockSizeAndSampleRate, 0, 256, nullptr, 48000.0f), 1);
    EXPECT_EQ(effect.getSampleRate(), 48000.0f);
    EXPECT_EQ(effect.getBlockSize(), 256);
    EXPECT_TRUE(log.empty()) << "reached " << log.front();
}

// The separate opcodes answer 0 and do go through the virtual operations, which are logged in call
// order, and the values still arrive in the base.
TEST(HostDispatcher, SampleRateAndBlockSizeReachTheirOperations) {
    std::vector<std::string> log;
    ProbeEffect effect(nullptr, &log);
    EXPECT_EQ(dispatch(effect, effSetSampleRate, 0, 0, nullptr, 96000.0f), 0);
    EXPECT_EQ(dispatch(effect, effSetBlockSize, 0, 333), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"setSampleRate", "setBlockSize"}));
    EXPECT_EQ(effect.getSampleRate(), 96000.0f);
    EXPECT_EQ(effect.getBlockSize(), 333);
}

// Zero, a negative rate, NaN and infinity are each sent through both rate opcodes, and the default
// 44100 must survive all of them.
TEST(HostDispatcher, SampleRatesThatAreNotPositiveNumbersAreIgnored) {
    ProbeEffect effect;
    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(effect, effSetBlockSizeAndSampleRate, 0, 64, nullptr, rate);
        EXPECT_EQ(effect.getSampleRate(), 44100.0f) << rate;
    }
}

// Each level is multiplied by 32767 and truncated toward zero: 0.5 gives 16383.5, so 16383, and
// -0.25 gives -8191.75, so -8191. NaN and infinity have no integer value and must read 0.
TEST(HostDispatcher, VuLevelIsScaledTo32767AndTruncated) {
    struct VuCase {
        float level;
        intptr_t reading;
    };
    const VuCase cases[] = {
        {0.0f, 0}, {1.0f, 32767}, {0.5f, 16383}, {-0.25f, -8191},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
    };
    ProbeEffect effect;
    for (const VuCase& c : cases) {
        effect.vu = c.level;
        EXPECT_EQ(dispatch(effect, effGetVu), c.reading) << c.level;
    }
}

// The input pointer's address arrives through value, cast to intptr_t, and the output pointer's
// address through ptr. Both pointers start at a live address, so clearing them to null is visible.
// The second call passes zero and null, which must not be dereferenced.
TEST(HostDispatcher, SpeakerArrangementQueryClearsBothPointersAndSurvivesNullOnes) {
    ProbeEffect effect;
    int dummy = 0;
    void* input = &dummy;
    void* output = &dummy;
    EXPECT_EQ(dispatch(effect, effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input), &output), 0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(dispatch(effect, effGetSpeakerArrangement, 0, 0, nullptr), 0);
}

TEST(HostDispatcher, TextQueriesWithoutAnOverrideWriteEmptyTexts) {
    ProbeEffect effect;
    for (int32_t opcode : {effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName}) {
        // Starts from a non-empty buffer so that writing an empty text can be seen; the call with
        // null checks the query copes without a buffer.
        char text[32] = "garbage";
        dispatch(effect, opcode, 0, 0, text);
        EXPECT_STREQ(text, "") << opcode;
        EXPECT_EQ(dispatch(effect, opcode, 0, 0, nullptr), 0);
    }
}

// Records what each editor hook received. keyUp answers false, so the test can tell the editor's
// answer is passed through rather than fixed.
class FakeEditor : public EditorInterface {
public:
    explicit FakeEditor(bool* destroyed) : destroyed(destroyed) {}
    ~FakeEditor() override { *destroyed = true; }
    bool getRect(ERect** rect) override {
        if (rect) *rect = &frame;
        return true;
    }
    bool open(void* parentWindow) override {
        parent = parentWindow;
        return true;
    }
    void close() override { ++closes; }
    void idle() override { ++idles; }
    bool keyDown(VstKeyCode& key) override {
        lastKey = key;
        return true;
    }
    bool keyUp(VstKeyCode& key) override {
        lastKey = key;
        return false;
    }
    bool setKnobMode(int32_t mode) override {
        knobMode = mode;
        return true;
    }

    // getRect hands out this member's address, so a test can compare the rectangle pointer the
    // dispatcher returns against &frame.
    ERect frame{0, 0, 410, 384};
    void* parent = nullptr;
    int closes = 0;
    int idles = 0;
    VstKeyCode lastKey{};
    int32_t knobMode = -1;

private:
    bool* destroyed;
};

// Without an editor, effEditGetRect leaves the caller's pointer null, every editor opcode answers
// 0 even with non-zero arguments, and the record does not claim an editor.
TEST(EditorHooks, WithoutAnEditorEveryEditorOpcodeAnswersZero) {
    ProbeEffect effect;
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    for (int32_t opcode : {effEditOpen, effEditClose, effEditIdle, effEditKeyDown, effEditKeyUp, effSetEditKnobMode,
                           effEditDraw, effEditMouse, effEditKey, effEditTop, effEditSleep})
        EXPECT_EQ(dispatch(effect, opcode, 65, 1, nullptr, 1.0f), 0) << opcode;
    EXPECT_EQ(effect.getAEffect()->flags & effFlagsHasEditor, 0);
}

TEST(EditorHooks, ARegisteredEditorIsAnnouncedAndReceivesItsOpcodes) {
    bool destroyed = false;
    // Both are built with new because the effClose at the end deletes the effect, and the effect
    // deletes the editor it owns.
    auto* effect = new ProbeEffect();
    auto* editor = new FakeEditor(&destroyed);
    effect->registerEditor(editor);
    EXPECT_EQ(effect->getEditor(), editor);
    EXPECT_EQ(effect->getAEffect()->flags & effFlagsHasEditor, effFlagsHasEditor);

    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(*effect, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect, &editor->frame);
    int window = 0;
    EXPECT_EQ(dispatch(*effect, effEditOpen, 0, 0, &window), 1);
    EXPECT_EQ(editor->parent, &window);
    // Idle and close answer 0 even with an editor, while getRect, open, keyDown and knob mode pass
    // the editor's true as 1.
    EXPECT_EQ(dispatch(*effect, effEditIdle), 0);
    EXPECT_EQ(dispatch(*effect, effEditClose), 0);
    EXPECT_EQ(editor->idles, 1);
    EXPECT_EQ(editor->closes, 1);

    // Key opcodes carry the character in index, the virtual key in value and the modifier in opt,
    // converted to an integer: 3.7 becomes 3, and NaN becomes 0.
    EXPECT_EQ(dispatch(*effect, effEditKeyDown, 'a', 5, nullptr, 3.7f), 1);
    EXPECT_EQ(editor->lastKey.character, 'a');
    EXPECT_EQ(editor->lastKey.virt, 5);
    EXPECT_EQ(editor->lastKey.modifier, 3);
    EXPECT_EQ(dispatch(*effect, effEditKeyUp, 'b', 6, nullptr, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(editor->lastKey.character, 'b');
    EXPECT_EQ(editor->lastKey.modifier, 0);
    EXPECT_EQ(dispatch(*effect, effSetEditKnobMode, 0, 2), 1);
    EXPECT_EQ(editor->knobMode, 2);

    AEffect* record = effect->getAEffect();
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(destroyed) << "the effect owns its editor";
}

// Registering null replaces the current editor: the old one is deleted, the flag is withdrawn and
// editor opcodes answer 0 again.
TEST(EditorHooks, RemovingTheEditorDeletesItAndWithdrawsTheFlag) {
    bool destroyed = false;
    ProbeEffect effect;
    effect.registerEditor(new FakeEditor(&destroyed));
    effect.registerEditor(nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(effect.getAEffect()->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(dispatch(effect, effEditOpen), 0);
}

// FakeHost keeps its calls and answers in static state, so it is reset before and after every test
// to keep the tests independent.
class HostCalls : public ::testing::Test {
protected:
    void SetUp() override { FakeHost::reset(); }
    void TearDown() override { FakeHost::reset(); }
    ProbeEffect effect{&FakeHost::callback};
};

// Every call must produce exactly one host callback carrying the effect's own record and the
// listed arguments. The kVstTempoValid mask is expected unchanged as value, and canHostDo's string
// as text.
TEST_F(HostCalls, EachUsedCallSendsItsOpcodeWithTheEffectRecord) {
    struct CallCase {
        const char* name;
        void (*call)(PluginBase&);
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
        const char* text;
    };
    const CallCase cases[] = {
        {"automate", [](PluginBase& e) { e.setParameterAutomated(3, 0.25f); }, audioMasterAutomate, 3, 0, 0.25f, ""},
        {"wantEvents", [](PluginBase& e) { e.wantEvents(1); }, audioMasterWantMidi, 0, 1, 0.0f, ""},
        {"timeInfo", [](PluginBase& e) { e.getTimeInfo(kVstTempoValid); }, audioMasterGetTime, 0, 0x400, 0.0f, ""},
        {"canHostDo", [](PluginBase& e) { e.canHostDo("sendVstTimeInfo"); }, audioMasterCanDo, 0, 0, 0.0f,
         "sendVstTimeInfo"},
        {"idle", [](PluginBase& e) { e.hostIdle(); }, audioMasterIdle, 0, 0, 0.0f, ""},
        {"beginEdit", [](PluginBase& e) { e.beginEdit(7); }, audioMasterBeginEdit, 7, 0, 0.0f, ""},
        {"endEdit", [](PluginBase& e) { e.endEdit(7); }, audioMasterEndEdit, 7, 0, 0.0f, ""},
        {"version", [](PluginBase& e) { e.hostVersion(); }, audioMasterVersion, 0, 0, 0.0f, ""},
        {"sampleRate", [](PluginBase& e) { e.hostSampleRate(); }, audioMasterGetSampleRate, 0, 0, 0.0f, ""},
        {"blockSize", [](PluginBase& e) { e.hostBlockSize(); }, audioMasterGetBlockSize, 0, 0, 0.0f, ""},
    };
    for (const CallCase& c : cases) {
        FakeHost::calls.clear();
        c.call(effect);
        ASSERT_EQ(FakeHost::calls.size(), 1u) << c.name;
        const auto& call = FakeHost::calls.front();
        EXPECT_EQ(call.effect, effect.getAEffect()) << c.name;
        EXPECT_EQ(call.opcode, c.opcode) << c.name;
        EXPECT_EQ(call.index, c.index) << c.name;
        EXPECT_EQ(call.value, c.value) << c.name;
        EXPECT_EQ(call.opt, c.opt) << c.name;
        EXPECT_EQ(call.text, c.text) << c.name;
    }
}

// parameterAtCall is taken inside the host callback, so 0.75 there proves the parameter was set
// before the host was told.
TEST_F(HostCalls, AutomationSetsTheParameterBeforeTellingTheHost) {
    effect.setParameterAutomated(12, 0.75f);
    EXPECT_EQ(effect.getParameter(12), 0.75f);
    ASSERT_EQ(FakeHost::calls.size(), 1u);
    EXPECT_EQ(FakeHost::calls[0].parameterAtCall, 0.75f);
}

// Host answers reach the caller unchanged, and getTimeInfo turns the returned integer back into a
// pointer. endEdit has no answer configured, so it returns 0.
TEST_F(HostCalls, AnswersComeBackFromTheHost) {
    VstTimeInfo time{};
    FakeHost::answers[audioMasterGetTime] = reinterpret_cast<intptr_t>(&time);
    FakeHost::answers[audioMasterCanDo] = 1;
    FakeHost::answers[audioMasterBeginEdit] = 1;
    EXPECT_EQ(effect.getTimeInfo(kVstTempoValid), &time);
    EXPECT_EQ(effect.canHostDo("sendVstTimeInfo"), 1);
    EXPECT_EQ(effect.beginEdit(2), 1);
    EXPECT_EQ(effect.endEdit(2), 0);
}

// With no answer configured the version reads 1; an explicit answer such as 2400 passes straight
// through.
TEST_F(HostCalls, VersionIsOneWhenTheHostAnswersZero) {
    EXPECT_EQ(effect.hostVersion(), 1);
    FakeHost::answers[audioMasterVersion] = 2400;
    EXPECT_EQ(effect.hostVersion(), 2400);
}

TEST_F(HostCalls, RateAndBlockSizeQueriesKeepOnlyPositiveAnswers) {
    FakeHost::answers[audioMasterGetSampleRate] = 48000;
    FakeHost::answers[audioMasterGetBlockSize] = 256;
    EXPECT_EQ(effect.hostSampleRate(), 48000.0f);
    EXPECT_EQ(effect.hostBlockSize(), 256);
    // A zero or negative answer leaves the last good values, 48000 and 256, in place.
    for (intptr_t bad : {intptr_t{0}, intptr_t{-5}}) {
        FakeHost::answers[audioMasterGetSampleRate] = bad;
        FakeHost::answers[audioMasterGetBlockSize] = bad;
        EXPECT_EQ(effect.hostSampleRate(), 48000.0f);
        EXPECT_EQ(effect.hostBlockSize(), 256);
    }
}

// With a null host callback every query returns its default and the void calls do nothing, but
// setParameterAutomated still stores the value in the effect.
TEST(HostCallsWithoutHost, EveryCallReturnsItsDefault) {
    ProbeEffect effect(nullptr);
    EXPECT_EQ(effect.hostVersion(), 1);
    EXPECT_EQ(effect.getTimeInfo(kVstTempoValid), nullptr);
    EXPECT_EQ(effect.canHostDo("sendVstTimeInfo"), 0);
    EXPECT_EQ(effect.beginEdit(1), 0);
    EXPECT_EQ(effect.endEdit(1), 0);
    EXPECT_EQ(effect.hostSampleRate(), 44100.0f);
    EXPECT_EQ(effect.hostBlockSize(), 1024);
    effect.hostIdle();
    effect.wantEvents(1);
    effect.setParameterAutomated(4, 0.5f);
    EXPECT_EQ(effect.getParameter(4), 0.5f) << "the value still reaches the effect";
}

}  // namespace
}  // namespace morvel
