/*
 * Tests parameter metadata and display text as a host requests them. It checks names and labels
 * per index; which indices are visible, stored, partners or quantised switches; and the text
 * paramDisplay writes for a value, given the sync state, voice limit and selected division.
 * Display results are compared digit for digit, because the formatting truncates rather than
 * rounds and several units come from derived engine values in dB, Hz, seconds or a frequency
 * factor. A brute-force sweep confirms that no input writes past a nine-byte host buffer, and a
 * few tests pin the derived-value functions at their ends.
 */
#include "params/param_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace morvel {
namespace {

// The buffer is filled with 'x' and terminated at 31, so a display that writes nothing yields a
// string of x's instead of stale bytes. The division default of -1 selects nothing, so synced
// lengths follow the value.
std::string display(int32_t index, float value, bool sync = false, int32_t voiceLimit = 0, int32_t division = -1) {
    char text[32];
    std::memset(text, 'x', sizeof text);
    text[31] = '\0';
    paramDisplay(index, DisplayInputs{value, sync, voiceLimit, division}, text);
    return text;
}

struct NameCase {
    int32_t index;
    const char* name;
    const char* label;
};

// Indices from 109 up, negatives and both int32 limits all read "(hidden)" with an empty label,
// like partners and spares.
const NameCase kNameCases[] = {
    {TUnisonDiff, "T Unison Diff", ""},
    {TUnisonAmp, "T Unison Amp", "dB"},
    {AFreqMult, "A Freq Mult", ""},
    {ANoiseMix, "A Noise Mix", "dB"},
    {VibFreq, "Vib. Freq", "Hz"},
    {VibDev, "Vib. Dev", ""},
    {TLpMaxMult, "T LP Max Mult", ""},
    {Attack, "Attack", "Seconds"},
    {Sustain, "Sustain", "dB"},
    {Feedback2, "Feedback 2", "%"},
    {XDelayOn, "XDelay On", ""},
    {XdLengthL, "XD Length L", ""},
    {XdLengthR, "XD Length R", ""},
    {XdFbR, "XD FB R", "%"},
    {ReverbTime, "Reverb Time", "Seconds"},
    {DistOn, "Dist. On/Off", ""},
    {DistWet, "Dist. Wet", ""},
    {VolumeMajor, "Volume Major", "dB"},
    {AUnderAdsr, "A Under ADSR", ""},
    {MidiLearn, "Midi Learn", ""},
    {XdTempoSync, "XD Tempo Sync", ""},
    {VolumeMinor, "Volume Minor", "%"},
    {Polyphony, "(hidden)", ""},
    {ToneOn, "Tone On", ""},
    {AttackOn, "Attack On", ""},
    // Partners and spares have neither name nor label.
    {TUnisonDiffCc, "(hidden)", ""},
    {XdFbRCc, "(hidden)", ""},
    {XdTempoSyncCc, "(hidden)", ""},
    {VolumeMinorCc, "(hidden)", ""},
    {Spare103, "(hidden)", ""},
    {Spare106, "(hidden)", ""},
    // Outside the index space.
    {109, "(hidden)", ""},
    {110, "(hidden)", ""},
    {-1, "(hidden)", ""},
    {INT32_MIN, "(hidden)", ""},
    {INT32_MAX, "(hidden)", ""},
};

TEST(ParamTable, NamesAndLabelsAsTheHostSeesThem) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(paramName(c.index), c.name);
        EXPECT_STREQ(paramLabel(c.index), c.label);
    }
}

// Even indices up to MidiLearn are visible, plus four later indices listed by name.
bool isVisible(int32_t index) {
    return (index % 2 == 0 && index <= MidiLearn) || index == XdTempoSync || index == VolumeMinor || index == ToneOn ||
           index == AttackOn;
}

TEST(ParamTable, EveryVisibleParameterHasItsOwnDistinctName) {
    std::set<std::string> names;
    int visible = 0;
    for (int32_t i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(i);
        const ParamInfo* info = paramInfo(i);
        if (isVisible(i)) {
            ++visible;
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->id, i);
            EXPECT_STRNE(info->name, "(hidden)");
            EXPECT_TRUE(names.insert(info->name).second) << "duplicate name " << info->name;
            // Names fit in 23 characters and labels in 8.
            EXPECT_LE(std::strlen(info->name), 23u);
            EXPECT_LE(std::strlen(info->label), 8u);
        } else if (i != Polyphony) {
            EXPECT_EQ(info, nullptr);
        }
    }
    // 54 visible parameters: the even indices up to MidiLearn plus the four named extras.
    EXPECT_EQ(visible, 54);
}

struct DisplayCase {
    int32_t index;
    float value;
    bool sync;
    int32_t voiceLimit;
    const char* text;
};

// Worked ends: Sustain 0.5 shows 20·log10(0.5) = -6.0206 cut to eight characters. AFreqMult runs 1
// + 3v, so 0.5 gives 2.5. ReverbTime runs 0.1 + 4.9v, so 0.1 gives 0.59. DistWet runs 2v - 1.
// VolumeMajor adds 12 dB, so 0.5 gives 5.9794.
const DisplayCase kDisplayCases[] = {
    {TUnisonDiff, 0.5f, false, 0, "0.500000"},
    {TUnisonDiff, 0.333333f, false, 0, "0.333332"},  // digits are truncated, not rounded
    {TUnisonDiff, 0.0f, false, 0, "0.000000"},
    {TUnisonAmp, 1.0f, false, 0, "1.000000"},  // labelled dB, shown raw
    {Sustain, 0.0f, false, 0, "-oo"},
    {Sustain, 1.0f, false, 0, "0.000000"},
    {Sustain, 0.5f, false, 0, "-6.02059"},
    {AFreqMult, 0.5f, false, 0, "2.500000"},
    {AFreqMult, 0.0f, false, 0, "1.000000"},
    {AFreqMult, 1.0f, false, 0, "4.000000"},
    {VibFreq, 0.0f, false, 0, "0.009999"},  // 0.01 Hz as a float falls just short
    {VibFreq, 0.5f, false, 0, "10.00500"},
    // Digits are truncated, so these show whether the engine value was formed
    // in double and rounded once (float constants would give 0.049979).
    {VibFreq, 0.002f, false, 0, "0.049980"},
    {AFreqMult, 0.031f, false, 0, "1.093000"},
    {ReverbTime, 0.003f, false, 0, "0.114700"},
    {VibFreq, 1.0f, false, 0, "20.00000"},
    {ReverbTime, 0.0f, false, 0, "0.100000"},
    {ReverbTime, 0.1f, false, 0, "0.590000"},
    {ReverbTime, 1.0f, false, 0, "5.000000"},
    {DistWet, 0.0f, false, 0, "-1.00000"},
    {DistWet, 0.25f, false, 0, "-0.50000"},
    {DistWet, 0.7f, false, 0, "0.399999"},
    {DistWet, 1.0f, false, 0, "1.000000"},
    {VolumeMajor, 0.0f, false, 0, "-oo"},
    {VolumeMajor, 0.5f, false, 0, "5.979400"},
    {VolumeMajor, 1.0f, false, 0, "12.00000"},
    {VolumeMajor, 0.006f, false, 0, "-32.4369"},
    {VolumeMinor, 0.5f, false, 0, "-6.02059"},  // labelled %, shown in dB
    {VolumeMinor, 0.0f, false, 0, "-oo"},
    {Polyphony, 0.062992126f, false, 7, "7.000000"},  // the engine's limit, not the stored value
    {Polyphony, 0.5f, false, 12, "12.00000"},
    {MidiLearn, 1.0f, false, 0, "1.000000"},
    {ToneOn, 1.0f, false, 0, "1.000000"},
    {XdLengthL, 0.5f, false, 0, "0.500000"},
    {XdLengthR, 0.25f, false, 0, "0.250000"},
    {XdLengthL, 0.5f, true, 0, "1"},
    {XdLengthR, 1.0f, true, 0, "4"},
    {XdLengthL, 0.0f, true, 0, "1/4"},
    {XdLengthL, -0.3f, true, 0, "1/4"},
    {XdLengthR, 7.0f, true, 0, "4"},
    // Inert, partners and outside the index space show nothing, whatever the value.
    {XdFbR, 0.5f, false, 0, ""},
    {XdFbRCc, 0.5f, false, 0, ""},
    {TUnisonDiffCc, 0.25f, false, 0, ""},
    {XdTempoSyncCc, 0.25f, false, 0, ""},
    {Spare103, 0.5f, false, 0, ""},
    {Spare105, 0.5f, false, 0, ""},
    {109, 0.5f, false, 0, ""},
    {-1, 0.5f, false, 0, ""},
};

TEST(ParamDisplay, ShowsValuesInTheirUnits) {
    for (const DisplayCase& c : kDisplayCases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        // voiceLimit only feeds Polyphony, and sync only changes the two cross-delay lengths.
        EXPECT_EQ(display(c.index, c.value, c.sync, c.voiceLimit), c.text);
    }
}

TEST(ParamDisplay, SyncedLengthsShowEveryDivisionLabel) {
    const char* labels[10] = {"1/4", "1/3", "1/2", "2/3", "3/4", "1", "3/2", "2", "3", "4"};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        // Each midpoint (k + 0.5)/10 sits in the middle of one of the ten divisions, away from the
        // edges where float rounding would decide.
        const float mid = (static_cast<float>(k) + 0.5f) / 10.0f;
        EXPECT_EQ(display(XdLengthL, mid, true), labels[k]);
        EXPECT_EQ(display(XdLengthR, mid, true), labels[k]);
        // The division the cross delay actually selected wins over the value.
        EXPECT_EQ(display(XdLengthL, 0.95f, true, 0, k), labels[k]);
    }
    // 10v is formed in double: 0.7f lies just below 0.7 and stays in "3/2".
    EXPECT_EQ(display(XdLengthL, 0.7f, true), "3/2");
    // 0.3f lies just above 0.3, so 10v reaches 3 and selects "2/3".
    EXPECT_EQ(display(XdLengthL, 0.3f, true), "2/3");
    // NaN shows the first label and infinity the last, so no value falls outside the ten labels.
    EXPECT_EQ(display(XdLengthR, std::numeric_limits<float>::quiet_NaN(), true), "1/4");
    EXPECT_EQ(display(XdLengthR, std::numeric_limits<float>::infinity(), true), "4");
    EXPECT_EQ(display(XdLengthR, 0.5f, true, 0, 10), "1") << "a selection outside 0..9 falls back to the value";
}

TEST(DerivedValues, FullScaleValuesHitTheirDesignedEnds) {
    // The ends are compared exactly, not with a tolerance.
    EXPECT_EQ(attackFreqFactorOf(0.0f), 1.0f);
    EXPECT_EQ(attackFreqFactorOf(1.0f), 4.0f);
    EXPECT_EQ(vibratoRateOf(1.0f), 20.0f);
    EXPECT_EQ(vibratoRateOf(0.0f), 0.01f);
    EXPECT_EQ(reverbTimeOf(1.0f), 5.0f);
    // 2.0204082 lies beyond 1 and still maps through 0.1 + 4.9v to about 10 s, so values past the
    // slider range are not clamped.
    EXPECT_NEAR(reverbTimeOf(2.0204082f), 10.0f, 1e-5f);  // typed 10 s reads back as 10 s
    // 3.9810717 is 10^(12/20), matching the 12 dB VolumeMajor shows at 1.0.
    EXPECT_EQ(masterGainOf(1.0f), 3.9810717f);
    EXPECT_EQ(masterGainOf(0.0f), 0.0f);
    // Beyond float range the result saturates instead of overflowing the conversion.
    EXPECT_EQ(masterGainOf(std::numeric_limits<float>::max()), std::numeric_limits<float>::infinity());
    EXPECT_EQ(attackFreqFactorOf(-std::numeric_limits<float>::max()), -std::numeric_limits<float>::infinity());
}

TEST(ParamDisplay, SyncOffShowsTheLengthEvenWithADivisionSelected) {
    // With sync off, the selected division is ignored and the raw length is shown.
    EXPECT_EQ(display(XdLengthL, 0.75f, false, 0, 2), "0.750000");
}

// Host display buffers hold 8 characters and the terminator: no value, however
// wild, may write past them.
TEST(ParamDisplay, NeverWritesPastTheHostBuffer) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, 1.0f, 0.5f, -1.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, 123456789.0f, -9999999.0f,
                            99999999.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
    const int32_t limits[] = {0, -5, 127, INT32_MAX, INT32_MIN};
    const int32_t divisions[] = {-1, 0, 9, 10, INT32_MIN};
    // Indices from -2 to 111 straddle both ends of the index space and are crossed with extreme
    // values, limits and divisions.
    for (int32_t index = -2; index <= 111; ++index) {
        for (float v : values) {
            for (int sync = 0; sync < 2; ++sync) {
                for (int32_t limit : limits) {
                    for (int32_t division : divisions) {
                        char text[32];
                        std::memset(text, 'x', sizeof text);
                        paramDisplay(index, DisplayInputs{v, sync == 1, limit, division}, text);
                        // A terminator within the first 9 bytes means at most 8 characters were
                        // written, and the bytes from 9 on must still hold 'x'.
                        const void* end = std::memchr(text, '\0', 9);
                        ASSERT_NE(end, nullptr) << "index " << index << " value " << v;
                        for (std::size_t b = 9; b < sizeof text; ++b) ASSERT_EQ(text[b], 'x');
                    }
                }
            }
        }
    }
}

TEST(ParamDisplay, EmptiesTheTextFirst) {
    // A partner index and a NaN value must both leave an empty string in place of the stale text.
    char text[16] = "stale text";
    paramDisplay(TUnisonDiffCc, DisplayInputs{0.5f, false, 0, -1}, text);
    EXPECT_STREQ(text, "");
    std::strcpy(text, "stale text");
    paramDisplay(TUnisonDiff, DisplayInputs{std::numeric_limits<float>::quiet_NaN(), false, 0, -1}, text);
    EXPECT_STREQ(text, "");
}

TEST(IndexSpace, OnlyTheInertIndicesAreNotStored) {
    const std::set<int32_t> inert = {XdFbR, XdFbRCc, Spare103, Spare105, Spare106};
    for (int32_t i = 0; i < kNumParams; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(isStoredParam(i), inert.count(i) == 0);
    }
    // Indices outside 0 to 108 are never stored, including both int32 limits.
    for (int32_t i : {-1, 109, 110, 111, INT32_MIN, INT32_MAX}) EXPECT_FALSE(isStoredParam(i)) << i;
}

TEST(IndexSpace, PartnersBindTheParameterBelowThem) {
    int partners = 0;
    for (int32_t i = -2; i <= 112; ++i) {
        SCOPED_TRACE(i);
        int32_t expected = -1;
        // Odd indices 1 to 97, except 73, bind the index below them; 100 and 102 bind 99 and 101.
        if (i >= 1 && i <= 97 && i % 2 == 1 && i != 73) expected = i - 1;
        if (i == 100) expected = 99;
        if (i == 102) expected = 101;
        EXPECT_EQ(partnerTarget(i), expected);
        if (expected >= 0) {
            ++partners;
            // A partner binds a visible, stored parameter and is itself stored.
            EXPECT_NE(paramInfo(expected), nullptr);
            EXPECT_TRUE(isStoredParam(expected));
            EXPECT_TRUE(isStoredParam(i));
        }
    }
    // 50 partners, the same count as the partner load table.
    EXPECT_EQ(partners, 50);
    EXPECT_EQ(partnerTarget(INT32_MIN), -1);
    EXPECT_EQ(partnerTarget(INT32_MAX), -1);
}

TEST(IndexSpace, QuantisedSwitchesAreTheFiveOnOffParameters) {
    const std::set<int32_t> switches = {XDelayOn, ReverbOn, DistOn, AftertouchOn, AUnderAdsr};
    // Only these five on/off parameters are quantised; the tone and attack switches are not.
    for (int32_t i = -1; i <= 110; ++i) EXPECT_EQ(isQuantisedSwitch(i), switches.count(i) == 1) << i;
}

}  // namespace
}  // namespace morvel
