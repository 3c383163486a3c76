// Programs, parameters and MIDI learn as a host and a MIDI keyboard see them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "params/param_id.h"
#include "tests/plugin/plugin_fixture.h"

namespace morvel::testsupport {
namespace {

// Learned controller numbers are stored as n / 128. Since 1/128 is a power of two, 7 × kCc =
// 0.0546875 is exact and can be compared with EXPECT_EQ.
constexpr float kCc = 0.0078125f;  // controller number / 128

TEST(Programs, DefaultNamesBeforeOpenAndFactoryNamesAfter) {
    std::string error;
    auto plugin = host::PluginHost::load(MORVEL_MODULE_PATH, error);
    ASSERT_TRUE(plugin) << error;
    EXPECT_EQ(plugin->programNameIndexed(5), "      5 - default");
    EXPECT_EQ(plugin->programName(), "      0 - default");
    // Starting the plug-in loads the factory bank. After that, names are 1-based ("1: …" is index
    // 0) and the current program's name follows the bank.
    plugin->start(44100.0f, 512);
    EXPECT_EQ(plugin->programNameIndexed(0), "1: crystal pad");
    EXPECT_EQ(plugin->programNameIndexed(63), "64: voices on the wind");
    EXPECT_EQ(plugin->programName(), "1: crystal pad");
}

TEST(Programs, SelectionOutsideTheBankChangesNothing) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->dispatch(effSetProgram, 0, 3);
    ASSERT_EQ(plugin->dispatch(effGetProgram), 3);
    for (intptr_t bad : {intptr_t{64}, intptr_t{-1}, intptr_t{1000}}) {
        plugin->dispatch(effSetProgram, 0, bad);
        EXPECT_EQ(plugin->dispatch(effGetProgram), 3) << bad;
    }
    // A MIDI program change beyond the bank is ignored as well.
    render(*plugin, 16, 16, {{0, 0xC0, 100, 0}});
    EXPECT_EQ(plugin->dispatch(effGetProgram), 3);
    render(*plugin, 16, 16, {{0, 0xC0, 7, 0}});
    EXPECT_EQ(plugin->dispatch(effGetProgram), 7);
}

TEST(Programs, EditsLiveInTheSelectedProgram) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(ReverbWet, 0.77f);
    // Edits are stored in the selected program. Switching to program 1 shows that program's own
    // value, and switching back to program 0 brings back 0.77.
    plugin->dispatch(effSetProgram, 0, 1);
    EXPECT_NE(plugin->getParameter(ReverbWet), 0.77f);
    plugin->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(plugin->getParameter(ReverbWet), 0.77f);
}

TEST(Programs, CopyAndRenameFollowTheCurrentProgram) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    char longName[] = "a name of thirty characters!!!";
    // Names are cut to 23 characters. effCopyProgram copies the current program, with its new
    // name, into index 9 and answers 1. Index 64 is refused with 0, and the text buffer is left
    // untouched.
    plugin->dispatch(effSetProgramName, 0, 0, longName);
    EXPECT_EQ(plugin->programName(), std::string(longName, 23));
    EXPECT_EQ(plugin->dispatch(effCopyProgram, 9), 1);
    EXPECT_EQ(plugin->programNameIndexed(9), std::string(longName, 23));
    EXPECT_EQ(plugin->dispatch(effCopyProgram, 64), 0);
    char text[64] = "untouched";
    EXPECT_EQ(plugin->dispatch(effGetProgramNameIndexed, 64, 0, text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST(Programs, LoadingNormalisesSwitchesAndDisarmsLearning) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(MidiLearn, 1.0f);
    // A switch set to 0.001 reads back as 1.0, so small non-zero values count as on. Loading a
    // program also disarms MIDI learn.
    plugin->setParameter(ReverbOn, 0.001f);
    EXPECT_EQ(plugin->getParameter(ReverbOn), 1.0f);
    plugin->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(plugin->getParameter(MidiLearn), 0.0f);
}

TEST(Programs, TempoSyncNeedsAHostThatSendsTime) {
    host::HostOptions options;
    options.sendsTimeInfo = false;
    auto plugin = startPlugin(options);
    ASSERT_TRUE(plugin);
    // With a host that sends no time info, tempo sync reads 0 even though the program stores 1,
    // and setting it to 1 is refused as well.
    EXPECT_EQ(plugin->getParameter(XdTempoSync), 0.0f);  // program 1 stores 1
    plugin->setParameter(XdTempoSync, 1.0f);
    EXPECT_EQ(plugin->getParameter(XdTempoSync), 0.0f);

    auto syncing = startPlugin();
    ASSERT_TRUE(syncing);
    EXPECT_EQ(syncing->getParameter(XdTempoSync), 1.0f);
    EXPECT_EQ(syncing->paramDisplay(XdLengthL), "3/4");  // trunc(10 x 0.44966) = division 4
    EXPECT_EQ(syncing->paramDisplay(XdLengthR), "3/2");  // trunc(10 x 0.644307) = division 6
}

TEST(VoiceLimit, TheDefaultRecordValueSelectsSevenVoices) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(Polyphony, 8.0f / 127.0f);
    EXPECT_EQ(plugin->paramDisplay(Polyphony), "7.000000");
    // 0.0629929 lies just above 8/127 (about 0.0629921) and displays 8, while 8.0f / 127.0f
    // displays 7. The step between them sits right at the exact ratio.
    plugin->setParameter(Polyphony, 0.0629929f);
    EXPECT_EQ(plugin->paramDisplay(Polyphony), "8.000000");
}

TEST(MidiLearn, TouchThenMoveBindsTheControllerEndToEnd) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    // The sequence is: arm learn, touch a parameter through setParameter, then move a controller.
    // Status 0xB7 is channel 8, so learning accepts any channel. It stores 7 × kCc and disarms.
    // Controller 7 on channel 1 then sweeps the wet value from 0 to 1.
    plugin->setParameter(MidiLearn, 1.0f);
    plugin->setParameter(ReverbWet, 0.3f);                 // the touched parameter
    render(*plugin, 16, 16, {{0, 0xB7, 7, 40}});           // any channel
    EXPECT_EQ(plugin->getParameter(ReverbWetCc), 7 * kCc);
    EXPECT_EQ(plugin->getParameter(MidiLearn), 0.0f);
    EXPECT_EQ(plugin->getParameter(ReverbWet), 0.3f);      // learning itself changes no value
    render(*plugin, 16, 16, {{0, 0xB0, 7, 127}});
    EXPECT_EQ(plugin->getParameter(ReverbWet), 1.0f);
    render(*plugin, 16, 16, {{0, 0xB0, 7, 0}});
    EXPECT_EQ(plugin->getParameter(ReverbWet), 0.0f);
}

TEST(MidiLearn, MovingAControllerWithoutTouchingOnlyUnbindsIt) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    // Controller 7 was already bound to ReverbWet. Moving it under learn with no parameter touched
    // disarms learning and removes the binding, so a later move to 0 leaves the wet value
    // unchanged.
    plugin->setParameter(ReverbWetCc, 7 * kCc);
    plugin->setParameter(MidiLearn, 1.0f);
    render(*plugin, 16, 16, {{0, 0xB0, 7, 99}});
    EXPECT_EQ(plugin->getParameter(MidiLearn), 0.0f);
    const float wet = plugin->getParameter(ReverbWet);
    render(*plugin, 16, 16, {{0, 0xB0, 7, 0}});
    EXPECT_EQ(plugin->getParameter(ReverbWet), wet);
}

TEST(MidiLearn, PedalAndAllNotesOffAreNeverLearned) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(MidiLearn, 1.0f);
    plugin->setParameter(ReverbWet, 0.3f);
    // Controllers 64, 123 and 126 neither complete learning nor bind. Learn stays armed and
    // ReverbWetCc keeps 1.0.
    render(*plugin, 16, 16, {{0, 0xB0, 64, 127}, {0, 0xB0, 123, 0}, {0, 0xB0, 126, 0}});
    EXPECT_EQ(plugin->getParameter(MidiLearn), 1.0f);
    EXPECT_EQ(plugin->getParameter(ReverbWetCc), 1.0f);
}

TEST(MidiLearn, ProgramFiftySixLetsController12DriveAAmpDecay) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    // Index 55 is the 56th program. Its stored binding lets controller 12 at 127 drive AAmpDecay
    // to 1 without touching AFreqMult.
    plugin->dispatch(effSetProgram, 0, 55);
    ASSERT_EQ(plugin->programName(), "56: cygnus");
    const float freqMult = plugin->getParameter(AFreqMult);
    render(*plugin, 16, 16, {{0, 0xB0, 12, 127}});
    EXPECT_EQ(plugin->getParameter(AAmpDecay), 1.0f);
    EXPECT_EQ(plugin->getParameter(AFreqMult), freqMult);
}

TEST(MidiLearn, ProgramOneBindsNoController) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    // Every parameter is recorded first. Then every controller except 64, 123 and 126 is sent at
    // 77, and no value may change.
    std::vector<float> before(kNumParams);
    for (int i = 0; i < kNumParams; ++i) before[i] = plugin->getParameter(i);
    std::vector<TimedEvent> sweep;
    for (uint8_t c = 0; c < 128; ++c)
        if (c != 64 && c != 123 && c != 126) sweep.push_back({0, 0xB0, c, 77});
    render(*plugin, 16, 16, sweep);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(plugin->getParameter(i), before[i]) << i;
}

TEST(TypedValues, UnitTextsAndTheGeneralRule) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    // Typed text goes through the same unit rules as parseTypedValue: -0.5 and 0.5 on DistWet give
    // 0.25 and 0.75. A refused text leaves the vibrato rate where it was.
    EXPECT_TRUE(plugin->string2Parameter(DistWet, "-0.5"));
    EXPECT_EQ(plugin->getParameter(DistWet), 0.25f);
    EXPECT_TRUE(plugin->string2Parameter(DistWet, "0.5"));
    EXPECT_EQ(plugin->getParameter(DistWet), 0.75f);
    const float rate = plugin->getParameter(VibFreq);
    EXPECT_FALSE(plugin->string2Parameter(VibFreq, "25"));
    EXPECT_EQ(plugin->getParameter(VibFreq), rate);
    EXPECT_TRUE(plugin->string2Parameter(VibFreq, "0.005"));
    EXPECT_EQ(plugin->getParameter(VibFreq), 0.005f);
    // A null text through the raw dispatcher still answers 1.
    EXPECT_EQ(plugin->dispatch(effString2Parameter, AFreqMult, 0, nullptr), 1);
    plugin->clearCalls();
    EXPECT_TRUE(plugin->string2Parameter(ReverbWet, "0.25"));
    // A typed value must not be reported back to the host as an automation call.
    for (const auto& call : plugin->calls()) EXPECT_NE(call.opcode, audioMasterAutomate);
}

TEST(Parameters, NamesLabelsAndDisplaysSeenByTheHost) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->paramName(XdFbR), "XD FB R");
    // XdFbR refuses 0.7, reads 0 and shows an empty display. Index 109 equals the parameter count,
    // so it is named "(hidden)" and reads 0.
    plugin->setParameter(XdFbR, 0.7f);
    EXPECT_EQ(plugin->getParameter(XdFbR), 0.0f);
    EXPECT_EQ(plugin->paramDisplay(XdFbR), "");
    EXPECT_EQ(plugin->paramName(109), "(hidden)");
    EXPECT_EQ(plugin->paramDisplay(109), "");
    EXPECT_EQ(plugin->getParameter(109), 0.0f);
    EXPECT_EQ(plugin->paramLabel(VolumeMinor), "%");
    // A sustain of 0 displays "-oo" and a sustain of 1 displays "0.000000".
    plugin->setParameter(Sustain, 0.0f);
    EXPECT_EQ(plugin->paramDisplay(Sustain), "-oo");
    plugin->setParameter(Sustain, 1.0f);
    EXPECT_EQ(plugin->paramDisplay(Sustain), "0.000000");
}

TEST(SampleRate, VibratoKeepsItsRateInHertz) {
    auto plugin = startPlugin();
    ASSERT_TRUE(plugin);
    plugin->setParameter(VibFreq, 0.25f);
    const std::string before = plugin->paramDisplay(VibFreq);
    // A new sample rate must change neither the normalised vibrato value nor its displayed rate.
    plugin->dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(plugin->paramDisplay(VibFreq), before);
    EXPECT_EQ(plugin->getParameter(VibFreq), 0.25f);
}

}  // namespace
}  // namespace morvel::testsupport
