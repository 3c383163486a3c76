// Program and parameter lookup against the real module, as the renderer uses it.
#include "tools/plugin_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace morvel::render {
namespace {

// Each test gets its own instance of the module, loaded from MORVEL_MODULE_PATH and started at
// 44100 Hz with blocks of 512 frames, so values one test sets never reach another.
class PluginControl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = host::PluginHost::load(MORVEL_MODULE_PATH, error);
        // An ASSERT in SetUp ends the test before its body runs, and the loader's error text is
        // printed with the failure.
        ASSERT_NE(plugin_, nullptr) << error;
        plugin_->start(44100.0f, 512);
    }
    host::PluginHost& plugin() { return *plugin_; }

    std::unique_ptr<host::PluginHost> plugin_;
};

// Only a leading number, a colon and a blank are removed. Without the blank, with other text in
// front, or with nothing left after the prefix, the name comes back unchanged, as "7: " shows.
TEST(ProgramTitle, StripsTheNumberPrefixOnly) {
    EXPECT_EQ(programTitle("5: smoky topaz"), "smoky topaz");
    EXPECT_EQ(programTitle("64: voices on the wind"), "voices on the wind");
    EXPECT_EQ(programTitle("smoky topaz"), "smoky topaz");
    EXPECT_EQ(programTitle("5:no blank"), "5:no blank");
    EXPECT_EQ(programTitle("      0 - default"), "      0 - default");
    EXPECT_EQ(programTitle("7: "), "7: ");
}

// Program numbers typed by the user run from 1 to 64 and map to indexes 0 to 63. Blanks around the
// number are ignored, so " 64 " gives 63.
TEST_F(PluginControl, ProgramNumbersCountFromOne) {
    int32_t index = -1;
    std::string error;
    ASSERT_TRUE(findProgram(plugin(), "1", index, error)) << error;
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(findProgram(plugin(), " 64 ", index, error)) << error;
    EXPECT_EQ(index, 63);
    // Zero, one past the end, and a number too long for any integer type all fail with the same
    // range message rather than a parse error.
    for (const char* bad : {"0", "65", "99999999999999999999999"}) {
        EXPECT_FALSE(findProgram(plugin(), bad, index, error)) << bad;
        EXPECT_NE(error.find("out of range (1 to 64)"), std::string::npos) << error;
    }
}

// Walks all 64 programs. The exact stored name, and the name without its number prefix, must each
// lead back to the program's own index.
TEST_F(PluginControl, EveryProgramIsFoundByItsOwnNameAndTitle) {
    for (int32_t i = 0; i < 64; ++i) {
        const std::string name = plugin().programNameIndexed(i);
        SCOPED_TRACE(name);
        int32_t index = -1;
        std::string error;
        ASSERT_TRUE(findProgram(plugin(), name, index, error)) << error;
        EXPECT_EQ(index, i);
        ASSERT_TRUE(findProgram(plugin(), programTitle(name), index, error)) << error;
        EXPECT_EQ(index, i);
    }
}

// Matching ignores case and accepts the title with or without its "N: " prefix. It also accepts a
// title typed in full although the module stores it cut to 23 characters: for program 19 both
// forms give index 18.
TEST_F(PluginControl, FactoryTitlesMatchInAnyCaseAndInFullWhenCut) {
    struct Case { const char* typed; int32_t index; };
    const Case cases[] = {
        {"smoky topaz", 4}, {"SMOKY Topaz", 4}, {"5: smoky topaz", 4}, {"voices on the wind", 63},
        {"synth string ensemble", 18},  // stored cut to 23 characters
        {"19: synth string ensemble", 18},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        std::string error;
        EXPECT_TRUE(findProgram(plugin(), c.typed, index, error)) << c.typed << ": " << error;
        EXPECT_EQ(index, c.index) << c.typed;
    }
}

// A refusal quotes what was typed. "topaz" is only part of a title, so it fails, but the
// suggestion quotes the full stored name "5: smoky topaz".
TEST_F(PluginControl, UnknownProgramNamesSuggestSimilarOnes) {
    int32_t index = -1;
    std::string error;
    EXPECT_FALSE(findProgram(plugin(), "no such patch", index, error));
    EXPECT_NE(error.find("unknown program \"no such patch\""), std::string::npos) << error;
    EXPECT_FALSE(findProgram(plugin(), "topaz", index, error));  // part of a title is not a title
    EXPECT_NE(error.find("5: smoky topaz"), std::string::npos) << error;
}

// Names match ignoring case and surrounding blanks. A string of digits is taken as an index, from
// 0 up to 108.
TEST_F(PluginControl, ParametersAreFoundByNameInAnyCaseOrByIndex) {
    struct Case { const char* typed; int32_t index; };
    const Case cases[] = {
        {"Reverb Wet", 80}, {"reverb wet", 80}, {"  XD Tempo Sync ", 99}, {"Vib. Freq", 16},
        {"Dist. On/Off", 84}, {"0", 0}, {"108", 108}, {"104", 104},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        std::string error;
        EXPECT_TRUE(findParameter(plugin(), c.typed, index, error)) << c.typed << ": " << error;
        EXPECT_EQ(index, c.index) << c.typed;
    }
}

// 109 is one past the last index, and "-1" is refused as well. "(hidden)" is refused with a
// request for an index. "Reverb" is not a whole name, and the error suggests "Reverb Wet".
TEST_F(PluginControl, UnknownOrAmbiguousParameterNamesAreRefused) {
    int32_t index = -1;
    std::string error;
    EXPECT_FALSE(findParameter(plugin(), "109", index, error));
    EXPECT_NE(error.find("out of range (0 to 108)"), std::string::npos) << error;
    EXPECT_FALSE(findParameter(plugin(), "-1", index, error));
    EXPECT_FALSE(findParameter(plugin(), "(hidden)", index, error));
    EXPECT_NE(error.find("give an index"), std::string::npos) << error;
    EXPECT_FALSE(findParameter(plugin(), "Reverb", index, error));
    EXPECT_NE(error.find("\"Reverb Wet\""), std::string::npos) << error;
}

// A value between 0 and 1 with no unit is stored as the normalised value itself. Blanks around the
// '=' are allowed, as "0 = 1" shows.
TEST_F(PluginControl, ValuesFrom0To1AreSetAsTheyAre) {
    std::string error;
    ASSERT_TRUE(applySetting(plugin(), "Reverb Wet=0.3", error)) << error;
    EXPECT_FLOAT_EQ(plugin().getParameter(80), 0.3f);
    ASSERT_TRUE(applySetting(plugin(), "0 = 1", error)) << error;
    EXPECT_FLOAT_EQ(plugin().getParameter(0), 1.0f);
    ASSERT_TRUE(applySetting(plugin(), "0=0", error)) << error;
    EXPECT_FLOAT_EQ(plugin().getParameter(0), 0.0f);
}

// A bare number outside 0..1 is instead read in the parameter's own unit through its text entry.
// For Dist. Wet, whose unit runs from -1 to 1, -0.5 maps to (-0.5 + 1) / 2 = 0.25.
TEST_F(PluginControl, ValuesInTheParametersOwnUnitGoThroughItsTextEntry) {
    std::string error;
    ASSERT_TRUE(applySetting(plugin(), "Reverb Time=2.5", error)) << error;  // seconds
    EXPECT_NEAR(plugin().getParameter(78), (2.5 - 0.1) * 0.20408162, 1e-6);
    ASSERT_TRUE(applySetting(plugin(), "Dist. Wet=-0.5", error)) << error;  // -1..1
    EXPECT_NEAR(plugin().getParameter(88), 0.25, 1e-6);
}

// What a musician reads back in the display, for a value typed with a unit.
struct UnitCase {
    const char* setting;
    int32_t index;
    double shown;  // the display, in the parameter's own unit
};

// Units are spelt several ways (s, seconds, ms, Hz in any case, x, dB, with or without a blank)
// and checked against the display. 1500ms shows as 1.5 s. A percentage spans the normalised range,
// so Reverb Time=100% shows 5 s while Reverb Wet=30% shows 0.3.
TEST_F(PluginControl, ValuesWithAUnitMeanThatUnit) {
    const UnitCase cases[] = {
        {"Reverb Time=1s", 78, 1.0},          {"Reverb Time=1 s", 78, 1.0},
        {"Reverb Time=1500ms", 78, 1.5},      {"Reverb Time=10 seconds", 78, 10.0},
        {"Reverb Time=100%", 78, 5.0},        {"Reverb Wet=30%", 80, 0.3},
        {"Attack=250ms", 48, 0.25},           {"Release=0.5s", 54, 0.5},
        {"Vib. Freq=5Hz", 16, 5.0},           {"Vib. Freq=5 hz", 16, 5.0},
        {"A Freq Mult=2x", 12, 2.0},          {"Sustain=-6dB", 52, -6.0},
        {"Volume Major=0dB", 92, 0.0},        {"Volume Major=12 dB", 92, 12.0},
        {"Volume Minor=-3 dB", 101, -3.0},    {"Panning=25%", 90, 0.25},
    };
    for (const UnitCase& c : cases) {
        std::string error;
        ASSERT_TRUE(applySetting(plugin(), c.setting, error)) << c.setting << ": " << error;
        // std::stod reads the leading number of the display and stops at any label after it.
        EXPECT_NEAR(std::stod(plugin().paramDisplay(c.index)), c.shown, 1e-4) << c.setting;
    }
    // Without a unit, 0..1 stays the normalised value: 1 is the longest reverb, 5 s.
    std::string error;
    // Inside 0..1 a bare number stays normalised even where the parameter has a unit, so 1 here is
    // not 1 second.
    ASSERT_TRUE(applySetting(plugin(), "Reverb Time=1", error)) << error;
    EXPECT_EQ(plugin().getParameter(78), 1.0f);
}

// Both parameters are first set to 0.5, so the checks after the loop can show that no refused
// setting changed either of them.
TEST_F(PluginControl, UnitsOutsideTheirRangeOrForeignToTheParameterAreRefused) {
    std::string error;
    ASSERT_TRUE(applySetting(plugin(), "Reverb Time=0.5", error)) << error;
    ASSERT_TRUE(applySetting(plugin(), "Reverb Wet=0.5", error)) << error;
    struct Case { const char* setting; const char* message; };
    const Case cases[] = {
        {"Reverb Time=0.05s", "out of range (0.1 to 10 s)"}, {"Reverb Time=11s", "out of range"},
        {"Reverb Time=50ms", "out of range"},                {"Reverb Wet=130%", "out of range (0 to 100%)"},
        {"Reverb Wet=-5%", "out of range"},                  {"Reverb Time=3Hz", "given in s or as a percentage"},
        {"Reverb Wet=2s", "no unit of its own"},             {"T Unison Amp=-3dB", "no unit of its own"},
        {"Sustain=3dB", "out of range (up to 0 dB)"},        {"Volume Major=13dB", "out of range"},
        {"Reverb Wet=3 furlongs", "unknown unit"},           {"Reverb Time=1s s", "not a number"},
    };
    // One error string is reused across cases, so each failing call must write its own message
    // into it.
    for (const Case& c : cases) {
        EXPECT_FALSE(applySetting(plugin(), c.setting, error)) << c.setting;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.setting << ": " << error;
    }
    EXPECT_FLOAT_EQ(plugin().getParameter(78), 0.5f);
    EXPECT_FLOAT_EQ(plugin().getParameter(80), 0.5f);
}

// applySetting takes an optional warning string. Each case checks that a warning names the right
// parameter, or that a setting with nothing to report leaves none.
TEST_F(PluginControl, SettingsThatDoNothingAreFlagged) {
    struct Case { const char* setting; const char* warning; };  // empty: no warning
    // "XD FB R" is flagged whether given by name, in lower case, as a percentage or as index 72,
    // and each warning points to "XD FB L". Index 103 is flagged as inert.
    const Case cases[] = {
        {"XD FB R=0.5", "\"XD FB L\""}, {"72=0", "\"XD FB L\""}, {"xd fb r=40%", "\"XD FB L\""},
        {"103=0.5", "inert"},           {"XD FB L=0.5", ""},        {"1=0", ""},
        {"Reverb Wet=0", ""},
    };
    for (const Case& c : cases) {
        // Starting at "stale" shows that a setting without a warning clears the string rather than
        // leaving it as it was.
        std::string error, warning = "stale";
        ASSERT_TRUE(applySetting(plugin(), c.setting, error, &warning)) << c.setting << ": " << error;
        if (*c.warning == '\0')
            EXPECT_EQ(warning, "") << c.setting;
        else
            EXPECT_NE(warning.find(c.warning), std::string::npos) << c.setting << ": " << warning;
    }
}

// Reverb Wet is set to 0.3 first, and after every refusal in the loop it must still read 0.3.
TEST_F(PluginControl, OutOfRangeAndNonNumericValuesChangeNothing) {
    std::string error;
    ASSERT_TRUE(applySetting(plugin(), "Reverb Wet=0.3", error)) << error;
    struct Case { const char* setting; const char* message; };
    // nan and inf count as not numbers rather than as out of range. An empty name or value fails
    // with the NAME=VALUE form. A bare 11 for Reverb Time is read in seconds and exceeds the
    // range.
    const Case cases[] = {
        {"Reverb Wet=1.5", "out of range"}, {"Reverb Wet=-0.1", "out of range"},
        {"Reverb Wet=loud", "not a number"}, {"Reverb Wet=nan", "not a number"},
        {"Reverb Wet=inf", "not a number"},  {"Reverb Wet=0.5.1", "not a number"},
        {"Reverb Wet=", "NAME=VALUE"},       {"=0.5", "NAME=VALUE"},
        {"Reverb Time=11", "out of range"},  {"Nope=0.5", "unknown parameter"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(applySetting(plugin(), c.setting, error)) << c.setting;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.setting << ": " << error;
    }
    EXPECT_FLOAT_EQ(plugin().getParameter(80), 0.3f);
}

}  // namespace
}  // namespace morvel::render
