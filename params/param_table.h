// What the host sees of each parameter index: its name, its unit label and how
// its value is shown as text, plus the structural facts about the index space
// (which indices are stored, which are controller partners, which are switches).
#pragma once

#include <cstdint>

#include "dsp/value_mapping.h"
#include "params/param_id.h"

namespace morvel {

// How a value is turned into display text. Most show the stored 0..1 value;
// a few show the engine value derived from it, in the unit of their label.
enum class Display {
    Empty,         // nothing to show (inert)
    Raw,           // the stored value
    FreqMult,      // attack frequency multiplier 1 + 3v
    VibRate,       // vibrato rate 0.01 + 19.99v in Hz
    Decibel,       // v as a gain in dB
    SyncedLength,  // raw, or the tempo division label while tempo sync is on
    ReverbTime,    // 0.1 + 4.9v seconds
    DistWet,       // 2v - 1
    MasterDb,      // master gain 3.9810717v in dB
    VoiceLimit,    // the integer voice limit
};

struct ParamInfo {
    ParamId id;
    const char* name;
    const char* label;
    Display display;
};

// The row of an index; null for indices without one (controller partners,
// the spares, anything outside 0..108).
const ParamInfo* paramInfo(int32_t index);
// "(hidden)" for every index without a name of its own, out-of-range ones included.
const char* paramName(int32_t index);
// "" for every index without a label.
const char* paramLabel(int32_t index);

// The engine values four displays show (attackFreqFactorOf, vibratoRateOf,
// reverbTimeOf, masterGainOf) are those of dsp/value_mapping.h, which the
// engine's derivations call too.

// What a display needs beyond the stored value. The engine owns the voice limit
// and the selected tempo division, so the caller passes them in.
struct DisplayInputs {
    float value = 0.0f;        // the current value of the index
    bool tempoSyncOn = false;  // current value of "XD Tempo Sync" is not 0
    int32_t voiceLimit = 0;    // the engine's voice limit (shown for Polyphony)
    // The tempo division the cross delay selected for this side; outside 0..9
    // means "derive it from the value" (trunc(10v), limited to 0..9).
    int32_t syncDivision = -1;
};

// Writes the display text of `index` (at most 8 characters and the terminator).
// The text is emptied first; partners, inert and out-of-range indices leave it
// empty. A null text is ignored.
void paramDisplay(int32_t index, const DisplayInputs& in, char* text);

// False for the inert indices 72, 73, 103, 105, 106 and for anything outside 0..108.
bool isStoredParam(int32_t index);
// The visible parameter a controller partner binds: 2k+1 -> 2k, 100 -> 99,
// 102 -> 101. -1 for every other index, and for 73: the partner of the inert
// "XD FB R" binds nothing.
int32_t partnerTarget(int32_t index);
// Switches stored as exactly 0.0 (for 0.0) or 1.0 (for anything else):
// 64, 76, 84, 94, 96. "XD Tempo Sync" also asks the host and is not listed.
bool isQuantisedSwitch(int32_t index);

}  // namespace morvel
