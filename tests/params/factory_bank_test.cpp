/*
 * Checks the bank that writeFactoryBank writes: program one value by value, the names, how often
 * each switch is on, the voice limits, the controller bindings, the value ranges and that no two
 * programs are alike. The fixture first fills every slot of every program with 7 and every name
 * byte with 'x', then writes the bank, so a slot or name left unwritten shows up as 7 or as a name
 * with no terminator. Values are read by 1-based program number through programValue, and
 * paramOfSlot maps each slot to its parameter, value slots before controller-partner slots.
 */
#include "params/factory_bank.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace morvel {
namespace {

constexpr int kFirstPartnerSlot = 55;  // slots 0..54 hold values, 55..105 controller partners

// The bank is written over records that hold something else, as after a session of edits.
class FactoryBank : public ::testing::Test {
protected:
    void SetUp() override {
        for (Program& program : bank) {
            for (int slot = 0; slot < kNumProgramSlots; ++slot) setProgramValue(program.values, paramOfSlot(slot), 7.0f);
            std::memset(program.name, 'x', sizeof program.name);
        }
        writeFactoryBank(bank);
    }

    // Programs are numbered 1..64 as the titles are.
    float value(int program, int32_t id) const { return programValue(bank[program - 1].values, id); }

    // Truncates 127 times the stored value in double; program one's 0.0629929 gives about 8.0001,
    // hence 8 voices.
    static int voicesSelected(float value) { return static_cast<int>(127.0 * static_cast<double>(value)); }

    Program bank[kNumPrograms];
};

struct SlotValue {
    ParamId id;
    float value;
};

// One entry for each of the 55 value slots; the static_assert below keeps the list complete.
const SlotValue kProgramOne[] = {
    {ToneOn, 1.0f},           {AttackOn, 1.0f},         {TUnisonDiff, 0.523484f}, {TUnisonAmp, 1.0f},
    {AUnisonDiff, 0.597308f}, {AUnisonAmp, 1.0f},       {VibFreq, 0.0f},          {VibDev, 0.0f},
    {TWaveMix, 1.0f},         {AWaveMix, 1.0f},         {ANoiseMix, 0.0f},        {AFreqMult, 1.0f},
    {TAmpMaxMult, 1.0f},      {TAmpDecay, 0.201331f},   {TAmpMinMult, 0.0f},      {AAmpMaxMult, 1.0f},
    {AAmpDecay, 0.841955f},   {AAmpMinMult, 0.0f},      {TLpMaxMult, 0.161077f},  {TLpRes, 0.557054f},
    {TLpDecay, 0.0805383f},   {TLpMinMult, 0.0603961f}, {ALpMaxMult, 0.939604f},  {ALpRes, 0.791955f},
    {ALpDecay, 1.0f},         {ALpMinMult, 0.0f},       {Attack, 0.0f},           {Decay, 0.456374f},
    {Sustain, 0.872494f},     {Release, 0.530198f},     {Delay1, 0.333333f},      {Feedback1, 0.845637f},
    {Delay2, 0.333333f},      {Feedback2, 0.798669f},   {ReverbOn, 1.0f},         {ReverbTime, 0.201473f},
    {ReverbWet, 0.0939665f},  {ReverbDry, 1.0f},        {XDelayOn, 1.0f},         {XdLengthL, 0.44966f},
    {XdFbL, 0.409406f},       {XdLengthR, 0.644307f},   {XdFbR, 0.0f},            {XdMix, 0.13422f},
    {XdTempoSync, 1.0f},      {DistOn, 0.0f},           {DistDry, 0.5f},          {DistWet, 0.5f},
    {Panning, 0.5f},          {VolumeMajor, 0.006f},    {VolumeMinor, 1.0f},      {Polyphony, 0.0629929f},
    {AftertouchOn, 0.0f},     {AUnderAdsr, 0.0f},       {MidiLearn, 0.0f},
};

TEST_F(FactoryBank, ProgramOneIsTheCrystalPadExactly) {
    static_assert(std::size(kProgramOne) == kFirstPartnerSlot, "every value slot listed");
    for (const SlotValue& expected : kProgramOne) EXPECT_EQ(value(1, expected.id), expected.value) << "param " << expected.id;
    // Pins the exact bits of the polyphony value, since a tiny rounding change could push 127
    // times it below 8.
    EXPECT_EQ(std::bit_cast<uint32_t>(value(1, Polyphony)), 0x3D81026Cu);
    EXPECT_EQ(voicesSelected(value(1, Polyphony)), 8);
    // Every partner holds 1 except XdFbRCc, which holds 0; a partner at 1 counts as unbound in the
    // bindings test below.
    for (int slot = kFirstPartnerSlot; slot < kNumProgramSlots; ++slot) {
        const ParamId partner = paramOfSlot(slot);
        EXPECT_EQ(value(1, partner), partner == XdFbRCc ? 0.0f : 1.0f) << "partner " << partner;
    }
}

const char* const kTitles[kNumPrograms] = {
    "crystal pad", "glass lead", "gleaming cavern", "silver chimes", "smoky topaz", "starlight", "warm crystals",
    "crystal moon", "bamboo echoes", "desert caravan", "hard mallet", "misty isle", "steel drums",
    "whispering pebbles", "xylophone", "vibes", "bass ensemble", "mellow string", "synth string ensemble", "evo pad",
    "symphony strings", "brass in the woods", "clarion call", "french horns", "bright and whiny", "electric piano",
    "electric harpsichord", "soft and simple", "piano morvel", "dusty wurly", "plunky piano", "dizi", "flute",
    "pan pipes", "xiao", "pipa", "pizzicato orchestra", "plucked glass", "plucked pad", "plucked tube",
    "electric bass", "lounge bass", "overdriven bass", "zarn bass", "bells of elsewhere", "deep sparkles", "epic",
    "idioglottal synth", "key string", "sun and star motif", "synth lieder", "d50 keys", "breathy pad",
    "decay synth", "full synth", "cygnus", "kyrim", "heavenly vox", "warm lead", "warm lead 2", "deep string drone",
    "low whale drone", "shimmering drone", "voices on the wind",
};

// Each name is "n: title" cut to the name size minus one; "19: synth string ensemb" is that limit
// of 23 characters, followed by its terminator.
TEST_F(FactoryBank, NamesAreNumberedTitlesCutTo23Characters) {
    for (int n = 1; n <= kNumPrograms; ++n) {
        const char* name = bank[n - 1].name;
        // The fixture filled names with 'x', so a terminator must be found inside the buffer
        // before a std::string is built from it.
        ASSERT_NE(std::memchr(name, '\0', kProgramNameSize), nullptr) << "program " << n << " is not terminated";
        const std::string expected = (std::to_string(n) + ": " + kTitles[n - 1]).substr(0, kProgramNameSize - 1);
        EXPECT_EQ(std::string(name), expected);
    }
    EXPECT_STREQ(bank[0].name, "1: crystal pad");
    EXPECT_STREQ(bank[18].name, "19: synth string ensemb");
    EXPECT_STREQ(bank[26].name, "27: electric harpsichor");
    EXPECT_STREQ(bank[63].name, "64: voices on the wind");
}

// The array has one program more than the bank; that extra one must keep its default name "init"
// and the volume set here.
TEST(FactoryBankWrite, StopsAtTheLastProgram) {
    Program programs[kNumPrograms + 1];
    programs[kNumPrograms].values.volumeMajor = 0.25f;
    writeFactoryBank(programs);
    EXPECT_STREQ(programs[kNumPrograms].name, "init");
    EXPECT_EQ(programs[kNumPrograms].values.volumeMajor, 0.25f);
    EXPECT_STREQ(programs[kNumPrograms - 1].name, "64: voices on the wind");
}

// In all 64 programs both layers are on, MIDI learn is off, and XdFbR and its partner are 0.
TEST_F(FactoryBank, BothLayersOnLearnOffAndTheInertSlotsZeroEverywhere) {
    for (int n = 1; n <= kNumPrograms; ++n) {
        SCOPED_TRACE(bank[n - 1].name);
        EXPECT_EQ(value(n, ToneOn), 1.0f);
        EXPECT_EQ(value(n, AttackOn), 1.0f);
        EXPECT_EQ(value(n, MidiLearn), 0.0f);
        EXPECT_EQ(value(n, XdFbR), 0.0f);
        EXPECT_EQ(value(n, XdFbRCc), 0.0f);
    }
}

struct SwitchCount {
    ParamId id;
    int programsOn;
};

const SwitchCount kSwitchCounts[] = {
    {ReverbOn, 59}, {XDelayOn, 42}, {XdTempoSync, 54}, {DistOn, 3}, {AftertouchOn, 22}, {AUnderAdsr, 21},
};

// Each switch stores exactly 0 or 1, and the counts are of the 64 programs; reverb, for one, is on
// in 59 of them.
TEST_F(FactoryBank, SwitchesAreOffOrOnInTheirCounts) {
    for (const SwitchCount& expected : kSwitchCounts) {
        int on = 0;
        for (int n = 1; n <= kNumPrograms; ++n) {
            const float v = value(n, expected.id);
            EXPECT_TRUE(v == 0.0f || v == 1.0f) << "param " << expected.id << " of program " << n << " is " << v;
            if (v == 1.0f) ++on;
        }
        EXPECT_EQ(on, expected.programsOn) << "param " << expected.id;
    }
}

TEST_F(FactoryBank, VoiceLimitsMostlyEight) {
    std::map<int, int> programsWithVoices;
    for (int n = 1; n <= kNumPrograms; ++n) ++programsWithVoices[voicesSelected(value(n, Polyphony))];
    // The counts sum to 64, one per program: 51 programs select 8 voices.
    const std::map<int, int> expected = {{1, 1}, {4, 2}, {6, 1}, {7, 6}, {8, 51}, {9, 2}, {12, 1}};
    EXPECT_EQ(programsWithVoices, expected);
}

// A partner storing something other than 1 is taken as bound, and the stored value is the
// controller number over 128.
TEST_F(FactoryBank, ControllersAreBoundOnlyWhereDesigned) {
    std::map<int, std::map<ParamId, float>> bindings;  // program -> partner -> stored value
    for (int n = 1; n <= kNumPrograms; ++n) {
        for (int slot = kFirstPartnerSlot; slot < kNumProgramSlots; ++slot) {
            const ParamId partner = paramOfSlot(slot);
            if (partner != XdFbRCc && value(n, partner) != 1.0f) bindings[n][partner] = value(n, partner);
        }
    }

    // The modulation wheel (controller 1) on one or two attack-layer colours.
    const std::set<ParamId> wheelTargets = {AWaveMixCc, ALpMaxMultCc, ANoiseMixCc, ALpResCc, AFreqMultCc};
    // The wheel value 0.0078125 is 1/128, controller 1, bound on one or two of the listed
    // attack-layer partners.
    for (int n : {2, 12, 34, 47, 49, 61, 62, 63, 64}) {
        SCOPED_TRACE(bank[n - 1].name);
        const auto& bound = bindings[n];
        EXPECT_GE(bound.size(), 1u);
        EXPECT_LE(bound.size(), 2u);
        for (const auto& [partner, stored] : bound) {
            EXPECT_TRUE(wheelTargets.count(partner)) << "partner " << partner;
            EXPECT_EQ(stored, 0.0078125f);
        }
        bindings.erase(n);
    }

    // Controller 126 on "A Noise Mix": stored, though mono mode consumes it before any binding.
    for (int n : {29, 31}) {
        const std::map<ParamId, float> expected = {{ANoiseMixCc, 0.99f}};
        EXPECT_EQ(bindings[n], expected) << bank[n - 1].name;
        bindings.erase(n);
    }

    // For program 56 controller n is stored as n / 128; controllers 12 and 13 are each bound to
    // two partners.
    const std::map<ParamId, int> cygnus = {
        {TWaveMixCc, 1},    {TAmpMaxMultCc, 2},  {TAmpDecayCc, 3}, {TAmpMinMultCc, 4}, {AttackCc, 5},
        {DecayCc, 6},       {SustainCc, 7},      {ReleaseCc, 8},   {AWaveMixCc, 9},    {AUnisonAmpCc, 10},
        {AAmpMaxMultCc, 11}, {AFreqMultCc, 12},  {AAmpDecayCc, 12}, {AAmpMinMultCc, 13}, {Delay1Cc, 13},
        {Delay2Cc, 14},     {Feedback1Cc, 15},   {Feedback2Cc, 16},
    };
    std::map<ParamId, float> expectedCygnus;
    for (const auto& [partner, controller] : cygnus) expectedCygnus[partner] = static_cast<float>(controller) / 128.0f;
    EXPECT_EQ(bindings[56], expectedCygnus);
    bindings.erase(56);

    // Every program not handled above must bind nothing.
    for (const auto& [n, bound] : bindings) EXPECT_TRUE(bound.empty()) << bank[n - 1].name << " binds a controller";
}

// Checks all slots, partners included, for finite values within 0..1.
TEST_F(FactoryBank, EveryStoredValueIsWithinZeroToOne) {
    for (int n = 1; n <= kNumPrograms; ++n) {
        for (int slot = 0; slot < kNumProgramSlots; ++slot) {
            const float v = value(n, paramOfSlot(slot));
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f)
                << bank[n - 1].name << ", param " << paramOfSlot(slot) << " = " << v;
        }
    }
}

// Compares only the 55 value slots, not the partners, across all 64 * 63 / 2 = 2016 pairs.
TEST_F(FactoryBank, NoTwoProgramsShareTheirValues) {
    auto sameValues = [this](int a, int b) {
        for (int slot = 0; slot < kFirstPartnerSlot; ++slot) {
            if (value(a, paramOfSlot(slot)) != value(b, paramOfSlot(slot))) return false;
        }
        return true;
    };
    for (int a = 1; a <= kNumPrograms; ++a) {
        for (int b = a + 1; b <= kNumPrograms; ++b) {
            EXPECT_FALSE(sameValues(a, b)) << bank[a - 1].name << " and " << bank[b - 1].name;
        }
    }
}

}  // namespace
}  // namespace morvel
