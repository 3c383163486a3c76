// The effect object built directly, without loading the module: the identity
// it takes with and without a host, the text formatters, program names and the
// audio callbacks' handling of the host's buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/synth_effect.h"
#include "tests/support/fake_host.h"

namespace morvel {
namespace {

using testsupport::FakeHost;

// Without a host callback the record keeps a neutral identity: its own four-character ID, one
// input and two outputs.
TEST(EffectIdentity, WithoutAHostCallbackTheNeutralIdentityStays) {
    SynthEffect effect(nullptr);
    // Construction must succeed even with no host to ask.
    ASSERT_TRUE(effect.constructed());
    const AEffect& record = *effect.getAEffect();
    EXPECT_EQ(record.uniqueID, fourCharCode('N', 'o', 'E', 'f'));
    EXPECT_EQ(record.numInputs, 1);
    EXPECT_EQ(record.numOutputs, 2);
    // Only the editor's flag: it registers itself whatever the host.
    EXPECT_EQ(record.flags, effFlagsHasEditor);
    // These counts set the bounds used below: programs 0 to 63 and parameters 0 to 108.
    EXPECT_EQ(record.numPrograms, 64);
    EXPECT_EQ(record.numParams, 109);
}

TEST(EffectIdentity, WithAHostItIsAStereoInstrumentWithoutInputs) {
    // The fake host's state is static and shared between tests, so it is reset before use and
    // again afterwards.
    FakeHost::reset();
    SynthEffect effect(&FakeHost::callback);
    const AEffect& record = *effect.getAEffect();
    EXPECT_EQ(record.uniqueID, 0x5A724D76);
    EXPECT_EQ(record.numInputs, 0);
    EXPECT_EQ(record.numOutputs, 2);
    // 0x113: the editor registered itself with the effect.
    EXPECT_EQ(record.flags, effFlagsHasEditor | effFlagsHasClip | effFlagsCanReplacing | effFlagsIsSynth);
    EXPECT_EQ(record.version, 1);
    FakeHost::reset();
}

// A description, a captureless lambda converted to a plain function pointer that calls one
// formatter, and the exact text it must produce.
struct TextCase {
    const char* what;
    void (*format)(SynthEffect&, char*);
    const char* text;
};

// Floats are padded to eight characters (0.5 becomes "0.500000", 12.75 becomes "12.75000"), and
// 1234567 keeps a trailing dot. Values too large, NaN or infinity give an empty string. Decibels
// are 20·log10, so 0.1 gives -20, and zero or negative gains give "-oo". Integers are
// right-aligned to seven places; values above 99999999 give "Huge!", and -123456789 is cut to
// eight characters. Hertz is the sample rate over a sample count (44100/100 = 441), with 0 samples
// giving 0. Milliseconds are samples over the rate (441/44100 = 10 ms).
const TextCase kTextCases[] = {
    {"float 0.5", [](SynthEffect& e, char* t) { e.floatToText(0.5f, t); }, "0.500000"},
    {"float 1.5", [](SynthEffect& e, char* t) { e.floatToText(1.5f, t); }, "1.500000"},
    {"float 12.75", [](SynthEffect& e, char* t) { e.floatToText(12.75f, t); }, "12.75000"},
    {"float -0.5", [](SynthEffect& e, char* t) { e.floatToText(-0.5f, t); }, "-0.50000"},
    {"float 0", [](SynthEffect& e, char* t) { e.floatToText(0.0f, t); }, "0.000000"},
    {"float 1234567", [](SynthEffect& e, char* t) { e.floatToText(1234567.0f, t); }, "1234567."},
    {"float too large", [](SynthEffect& e, char* t) { e.floatToText(123456789.0f, t); }, ""},
    {"float too negative", [](SynthEffect& e, char* t) { e.floatToText(-12345678.0f, t); }, ""},
    {"float NaN", [](SynthEffect& e, char* t) { e.floatToText(std::numeric_limits<float>::quiet_NaN(), t); }, ""},
    {"float infinity", [](SynthEffect& e, char* t) { e.floatToText(std::numeric_limits<float>::infinity(), t); }, ""},
    {"decibels of unity", [](SynthEffect& e, char* t) { e.decibelToText(1.0f, t); }, "0.000000"},
    {"decibels of 0", [](SynthEffect& e, char* t) { e.decibelToText(0.0f, t); }, "-oo"},
    {"decibels of a negative gain", [](SynthEffect& e, char* t) { e.decibelToText(-1.0f, t); }, "-oo"},
    {"decibels of 0.1", [](SynthEffect& e, char* t) { e.decibelToText(0.1f, t); }, "-20.0000"},
    {"integer 5", [](SynthEffect& e, char* t) { e.integerToText(5, t); }, "      5"},
    {"integer -42", [](SynthEffect& e, char* t) { e.integerToText(-42, t); }, "    -42"},
    {"integer 1234567", [](SynthEffect& e, char* t) { e.integerToText(1234567, t); }, "1234567"},
    {"integer 99999999", [](SynthEffect& e, char* t) { e.integerToText(99999999, t); }, "99999999"},
    {"integer 100000000", [](SynthEffect& e, char* t) { e.integerToText(100000000, t); }, "Huge!"},
    {"integer -123456789", [](SynthEffect& e, char* t) { e.integerToText(-123456789, t); }, "-1234567"},
    {"hertz of 0 samples", [](SynthEffect& e, char* t) { e.hertzToText(0.0f, t); }, "0.000000"},
    {"hertz of 100 samples", [](SynthEffect& e, char* t) { e.hertzToText(100.0f, t); }, "441.0000"},
    {"milliseconds of 441 samples", [](SynthEffect& e, char* t) { e.millisecondsToText(441.0f, t); }, "10.00000"},
};

TEST(ParameterTexts, FormattersWriteTheExpectedEightCharacters) {
    SynthEffect effect(nullptr);
    for (const TextCase& c : kTextCases) {
        char text[16];
        // The buffer is filled with 'x' behind a leading terminator, so a formatter that forgets
        // to terminate shows stray x's and fails the length check.
        std::memset(text, 'x', sizeof text);
        text[0] = '\0';
        c.format(effect, text);
        EXPECT_STREQ(text, c.text) << c.what;
        EXPECT_LE(std::strlen(text), 8u) << c.what;
    }
}

TEST(ParameterTexts, TimeFormattersFollowTheStoredSampleRate) {
    SynthEffect effect(nullptr);
    AEffect* record = effect.getAEffect();
    // The sample rate is set through the host dispatcher opcode, the same path a host would use.
    record->dispatcher(record, effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f);
    char text[16];
    // Hertz of 480 samples at 48 kHz is 48000/480 = 100, and milliseconds of 48 samples is
    // 48/48000·1000 = 1.
    effect.hertzToText(480.0f, text);
    EXPECT_STREQ(text, "100.0000");
    effect.millisecondsToText(48.0f, text);
    EXPECT_STREQ(text, "1.000000");
}

TEST(ProgramNames, BeforeOpenEveryProgramHasItsDefaultName) {
    SynthEffect effect(nullptr);
    struct NameCase {
        int32_t index;
        const char* name;
    };
    // Default names are the index in the seven-wide integer format followed by " - default".
    for (const NameCase& c : {NameCase{0, "      0 - default"}, NameCase{5, "      5 - default"},
                              NameCase{63, "     63 - default"}}) {
        char text[64] = {};
        EXPECT_TRUE(effect.getProgramNameIndexed(0, c.index, text));
        EXPECT_STREQ(text, c.name);
    }
    char current[64] = {};
    effect.getProgramName(current);
    // Before any selection the current program is index 0.
    EXPECT_STREQ(current, "      0 - default");
}

TEST(ProgramNames, IndexedNameOutsideTheBankIsRefusedAndWritesNothing) {
    SynthEffect effect(nullptr);
    for (int32_t index : {-1, 64, std::numeric_limits<int32_t>::max()}) {
        // Each buffer is pre-set, so a refused call must also leave the caller's buffer unchanged.
        char text[32] = "untouched";
        EXPECT_FALSE(effect.getProgramNameIndexed(0, index, text)) << index;
        EXPECT_STREQ(text, "untouched");
    }
}

TEST(ProgramNames, ALongNameIsCutTo23Characters) {
    SynthEffect effect(nullptr);
    char name[] = "abcdefghijklmnopqrstuvwxyz1234";  // 30 characters
    effect.setProgramName(name);
    char text[64];
    // The 'x' fill shows that the terminator is written right after the 23rd character.
    std::memset(text, 'x', sizeof text);
    effect.getProgramName(text);
    EXPECT_STREQ(text, "abcdefghijklmnopqrstuvw");
}

TEST(ProgramNames, CopyingTheCurrentProgramCarriesItsName) {
    SynthEffect effect(nullptr);
    effect.setProgram(3);
    char name[] = "my copy";
    effect.setProgramName(name);
    // The destination gets the current program's name, here the renamed program 3.
    EXPECT_TRUE(effect.copyProgram(40));
    char text[32] = {};
    EXPECT_TRUE(effect.getProgramNameIndexed(0, 40, text));
    EXPECT_STREQ(text, "my copy");
    EXPECT_EQ(effect.getProgram(), 3) << "copying does not select the destination";
    // Destinations outside 0 to 63 are refused.
    EXPECT_FALSE(effect.copyProgram(64));
    EXPECT_FALSE(effect.copyProgram(-1));
}

TEST(ProgramNames, NullTextsFromAHostAreIgnored) {
    SynthEffect effect(nullptr);
    // Null pointers from a host must be ignored on both the set and get paths without touching the
    // stored name.
    effect.setProgramName(nullptr);
    effect.getProgramName(nullptr);
    EXPECT_FALSE(effect.getProgramNameIndexed(0, 0, nullptr));
    char text[32] = {};
    effect.getProgramName(text);
    EXPECT_STREQ(text, "      0 - default");
}

TEST(ProgramSelection, IndicesOutsideTheBankChangeNothing) {
    SynthEffect effect(nullptr);
    effect.setProgram(7);
    // INT_MIN is included so that no index arithmetic wraps back into the bank.
    for (int32_t index : {-1, 64, std::numeric_limits<int32_t>::min()}) {
        effect.setProgram(index);
        EXPECT_EQ(effect.getProgram(), 7) << index;
    }
}

TEST(ParameterValues, IndicesOutsideTheTableReadZeroAndWritesAreIgnored) {
    SynthEffect effect(nullptr);
    // 109 is one past the last parameter; every index outside the table must drop the write and
    // read back 0.
    for (int32_t index : {-1, 109, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        effect.setParameter(index, 0.5f);
        EXPECT_EQ(effect.getParameter(index), 0.0f) << index;
    }
}

TEST(ParameterValues, NonFiniteValuesFromAHostAreRefused) {
    SynthEffect effect(nullptr);
    // A valid value is stored first, so a refused non-finite write shows up as that value staying.
    effect.setParameter(TUnisonDiff, 0.25f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        effect.setParameter(TUnisonDiff, bad);
        EXPECT_EQ(effect.getParameter(TUnisonDiff), 0.25f);
    }
}

class AudioOutput : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 64;
    void fill(float value) {
        // Buffers hold one extra sample past the block to act as a guard against overruns.
        left.assign(kFrames + 1, value);
        right.assign(kFrames + 1, value);
    }
    SynthEffect effect{nullptr};
    std::vector<float> left, right;
};

TEST_F(AudioOutput, BothCallbacksOverwriteWhateverTheHostLeftInTheBuffers) {
    using Callback = void (SynthEffect::*)(float**, float**, int32_t);
    // Both callbacks are run through a member-function pointer on the same host-less effect.
    for (Callback callback : {&SynthEffect::process, &SynthEffect::processReplacing}) {
        fill(std::numeric_limits<float>::quiet_NaN());
        left[kFrames] = right[kFrames] = 7.0f;  // guard sample past the block
        float* outputs[2] = {left.data(), right.data()};
        (effect.*callback)(nullptr, outputs, kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            // With nothing playing the output must be exact zeros; a NaN left unwritten would fail
            // this comparison.
            ASSERT_EQ(left[i], 0.0f) << i;
            ASSERT_EQ(right[i], 0.0f) << i;
        }
        EXPECT_EQ(left[kFrames], 7.0f) << "wrote past the block";
        EXPECT_EQ(right[kFrames], 7.0f) << "wrote past the block";
    }
}

TEST_F(AudioOutput, EmptyOrNegativeBlocksTouchNothing) {
    fill(3.0f);
    float* outputs[2] = {left.data(), right.data()};
    // Zero and negative frame counts must leave every sample at the fill value, guard included.
    effect.processReplacing(nullptr, outputs, 0);
    effect.processReplacing(nullptr, outputs, -16);
    effect.process(nullptr, outputs, 0);
    for (float s : left) EXPECT_EQ(s, 3.0f);
    for (float s : right) EXPECT_EQ(s, 3.0f);
}

TEST_F(AudioOutput, MissingOutputBuffersAreSkippedAndTheOtherIsStillWritten) {
    fill(5.0f);
    float* onlyRight[2] = {nullptr, right.data()};
    effect.processReplacing(nullptr, onlyRight, kFrames);
    // Only the first and last samples of the right buffer are checked; the null left buffer is
    // skipped.
    EXPECT_EQ(right[0], 0.0f);
    EXPECT_EQ(right[kFrames - 1], 0.0f);
    // Null output buffers, whether handed to renderBlock or given as a whole missing array to
    // process, must simply return; the test passes only if these calls do not crash.
    effect.renderBlock(nullptr, kFrames);
    effect.process(nullptr, nullptr, kFrames);
}

}  // namespace
}  // namespace morvel
