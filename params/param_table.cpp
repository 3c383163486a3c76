/*
 * Answers the host's questions about each parameter index from one table of rows. paramInfo finds
 * a row through a reverse index built at compile time, and paramName, paramLabel and paramDisplay
 * read the row's name, label and display kind. Each display kind either prints the stored value or
 * first converts it through a value function that works in double and narrows back with
 * saturation. Partners, spares and out-of-range indices have no row, so they get the fallback
 * name, an empty label and empty text.
 */
#include "params/param_table.h"

#include <cstring>
#include <limits>

#include "effects/sync_divisions.h"
#include "vst2/text_format.h"

namespace morvel {

namespace {

using D = Display;

// The id column, not a row's position, decides which index the row answers. If an id appeared
// twice, only its later row would be reachable.
constexpr ParamInfo kParams[] = {
    // id            name              label      display
    {TUnisonDiff,  "T Unison Diff",  "",        D::Raw},
    {TUnisonAmp,   "T Unison Amp",   "dB",      D::Raw},
    {AUnisonDiff,  "A Unison Diff",  "",        D::Raw},
    {AUnisonAmp,   "A Unison Amp",   "dB",      D::Raw},
    {TWaveMix,     "T Wave Mix",     "",        D::Raw},
    {AWaveMix,     "A Wave Mix",     "",        D::Raw},
    {AFreqMult,    "A Freq Mult",    "",        D::FreqMult},
    {ANoiseMix,    "A Noise Mix",    "dB",      D::Raw},
    {VibFreq,      "Vib. Freq",      "Hz",      D::VibRate},
    {VibDev,       "Vib. Dev",       "",        D::Raw},
    {TAmpMaxMult,  "T Amp Max Mult", "dB",      D::Raw},
    {TAmpDecay,    "T Amp Decay",    "",        D::Raw},
    {TAmpMinMult,  "T Amp Min Mult", "dB",      D::Raw},
    {AAmpMaxMult,  "A Amp Max Mult", "dB",      D::Raw},
    {AAmpDecay,    "A Amp Decay",    "",        D::Raw},
    {AAmpMinMult,  "A Amp Min Mult", "dB",      D::Raw},
    {TLpMaxMult,   "T LP Max Mult",  "",        D::Raw},
    {TLpRes,       "T LP Res",       "",        D::Raw},
    {TLpDecay,     "T LP Decay",     "",        D::Raw},
    {TLpMinMult,   "T LP Min Mult",  "",        D::Raw},
    {ALpMaxMult,   "A LP Max Mult",  "",        D::Raw},
    {ALpRes,       "A LP Res",       "",        D::Raw},
    {ALpDecay,     "A LP Decay",     "",        D::Raw},
    {ALpMinMult,   "A LP Min Mult",  "",        D::Raw},
    {Attack,       "Attack",         "Seconds", D::Raw},
    {Decay,        "Decay",          "Seconds", D::Raw},
    {Sustain,      "Sustain",        "dB",      D::Decibel},
    {Release,      "Release",        "Seconds", D::Raw},
    {Delay1,       "Delay 1",        "",        D::Raw},
    {Feedback1,    "Feedback 1",     "%",       D::Raw},
    {Delay2,       "Delay 2",        "",        D::Raw},
    {Feedback2,    "Feedback 2",     "%",       D::Raw},
    {XDelayOn,     "XDelay On",      "",        D::Raw},
    {XdLengthL,    "XD Length L",    "",        D::SyncedLength},
    {XdFbL,        "XD FB L",        "%",       D::Raw},
    {XdLengthR,    "XD Length R",    "",        D::SyncedLength},
    {XdFbR,        "XD FB R",        "%",       D::Empty},  // named, but inert
    {XdMix,        "XD Mix",         "%",       D::Raw},
    {ReverbOn,     "Reverb On",      "",        D::Raw},
    {ReverbTime,   "Reverb Time",    "Seconds", D::ReverbTime},
    {ReverbWet,    "Reverb Wet",     "%",       D::Raw},
    {ReverbDry,    "Reverb Dry",     "%",       D::Raw},
    {DistOn,       "Dist. On/Off",   "",        D::Raw},
    {DistDry,      "Dist. Dry",      "",        D::Raw},
    {DistWet,      "Dist. Wet",      "",        D::DistWet},
    {Panning,      "Panning",        "",        D::Raw},
    {VolumeMajor,  "Volume Major",   "dB",      D::MasterDb},
    {AftertouchOn, "Aftertouch On",  "",        D::Raw},
    {AUnderAdsr,   "A Under ADSR",   "",        D::Raw},
    {MidiLearn,    "Midi Learn",     "",        D::Raw},
    {XdTempoSync,  "XD Tempo Sync",  "",        D::Raw},
    {VolumeMinor,  "Volume Minor",   "%",       D::Decibel},  // label as the host has always seen it
    {Polyphony,    "(hidden)",       "",        D::VoiceLimit},
    {ToneOn,       "Tone On",        "",        D::Raw},
    {AttackOn,     "Attack On",      "",        D::Raw},
};

// This is the same text as the Polyphony row's name, so a hidden row and an index with no row look
// the same to the host.
constexpr const char* kHiddenName = "(hidden)";
constexpr float kMasterGainScale = 3.9810717f;  // 0x407EC9E1

// Row of each index, -1 where there is none.
struct RowIndex {
    int row[kNumParams];
    // row() gives every element a defined value, which a constexpr constructor needs before the
    // loops run. Each entry is set to -1, then each row's position is written under its id.
    constexpr RowIndex() : row() {
        for (int& r : row) r = -1;
        for (int i = 0; i < static_cast<int>(sizeof kParams / sizeof kParams[0]); ++i) row[kParams[i].id] = i;
    }
};
// Built at compile time, so a lookup is one array read and needs no start-up order.
constexpr RowIndex kRowIndex;

// Out-of-range values saturate to infinity, which the formatters show as nothing.
float narrow(double x) {
    // A finite double outside the float range becomes an infinity instead of going through a
    // conversion the language leaves undefined. NaN fails both tests and passes through the cast.
    if (x > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (x < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

}  // namespace

const ParamInfo* paramInfo(int32_t index) {
    // The range check comes first because kRowIndex.row has exactly kNumParams entries.
    if (index < 0 || index >= kNumParams) return nullptr;
    const int row = kRowIndex.row[index];
    return row < 0 ? nullptr : &kParams[row];
}

const char* paramName(int32_t index) {
    const ParamInfo* info = paramInfo(index);
    return info ? info->name : kHiddenName;
}

const char* paramLabel(int32_t index) {
    const ParamInfo* info = paramInfo(index);
    return info ? info->label : "";
}

// For example, attackFreqFactorOf(1) is 4 and vibratoRateOf(0.5) is 9.995 + 0.01 = 10.005 Hz.
float attackFreqFactorOf(float v) { return narrow(3.0 * static_cast<double>(v) + 1.0); }
float vibratoRateOf(float v) { return narrow(static_cast<double>(v) * 19.99 + 0.01); }
// The constants are float literals widened to double, so the sum uses the float-rounded 4.9 and
// 0.1. For v = 1 the result is close to 5 seconds.
float reverbTimeOf(float v) { return narrow(double{4.9f} * static_cast<double>(v) + double{0.1f}); }
float masterGainOf(float v) { return narrow(double{kMasterGainScale} * static_cast<double>(v)); }

void paramDisplay(int32_t index, const DisplayInputs& in, char* text) {
    if (text == nullptr) return;
    // Emptied before the lookup, so every early return below still leaves a valid empty string.
    text[0] = '\0';
    const ParamInfo* info = paramInfo(index);
    if (info == nullptr) return;
    const float v = in.value;
    switch (info->display) {
        case D::Empty: return;
        case D::Raw: floatToText(v, text); return;
        case D::FreqMult: floatToText(attackFreqFactorOf(v), text); return;
        case D::VibRate: floatToText(vibratoRateOf(v), text); return;
        case D::Decibel: decibelToText(v, text); return;
        case D::ReverbTime: floatToText(reverbTimeOf(v), text); return;
        // Maps 0..1 onto -1..1: v = 0.25 shows -0.5.
        case D::DistWet: floatToText(narrow(2.0 * static_cast<double>(v) - 1.0), text); return;
        case D::MasterDb: decibelToText(masterGainOf(v), text); return;
        // Ignores the stored value and shows the voice limit the caller passed in.
        case D::VoiceLimit: floatToText(static_cast<float>(in.voiceLimit), text); return;
        case D::SyncedLength:
            if (!in.tempoSyncOn) {
                floatToText(v, text);
                return;
            }
            {
                // A division the engine selected wins while it is in range. Otherwise the value
                // picks one, so syncDivision -1 with v = 0.35 shows division 3's label.
                const bool selected = in.syncDivision >= 0 && in.syncDivision < kSyncDivisionCount;
                const int division = selected ? in.syncDivision : syncDivisionIndex(v);
                std::strcpy(text, kSyncDivisions[division].label);
            }
            return;
    }
}

bool isStoredParam(int32_t index) {
    if (index < 0 || index >= kNumParams) return false;
    switch (index) {
        // Inside the range, the inert cross-delay feedback pair and the three spares are the only
        // indices refused.
        case XdFbR: case XdFbRCc: case Spare103: case Spare105: case Spare106: return false;
        default: return true;
    }
}

int32_t partnerTarget(int32_t index) {
    // The two partners above AUnderAdsrCc are matched by name. 73 is refused before the odd-index
    // rule, which would otherwise map it to 72.
    if (index == XdTempoSyncCc) return XdTempoSync;
    if (index == VolumeMinorCc) return VolumeMinor;
    if (index == XdFbRCc) return -1;
    if (index >= 1 && index <= AUnderAdsrCc && index % 2 == 1) return index - 1;
    return -1;
}

bool isQuantisedSwitch(int32_t index) {
    switch (index) {
        case XDelayOn: case ReverbOn: case DistOn: case AftertouchOn: case AUnderAdsr: return true;
        default: return false;
    }
}

}  // namespace morvel
