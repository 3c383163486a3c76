// Programs: selecting one silences every voice and re-applies each stored
// value through setParameter in a fixed order, so the selected record and the
// live parameters stay one and the same state.
#include <cstring>

#include "params/load_order.h"
#include "plugin/synth_effect.h"

namespace morvel {

namespace {

bool validProgram(int32_t index) { return index >= 0 && index < kNumPrograms; }

// At most 23 characters and the terminator, never more than the record holds.
void copyName(char* destination, const char* source) {
    const std::size_t length = strnlen(source, kProgramNameSize - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

void SynthEffect::resetVoices() {
    voices.resetVoices();
    // The networks are not wiped here: after the reset every note starts
    // afresh, and a fresh start clears its network before it first runs
    // (clearing only if it ran since). Silent lines wiped later sound the same
    // as lines wiped now, and a program change no longer costs 128 clears.
    reverb.clearLineFeedback();
    // The first cutoff update comes on the fifth sample, the first tempo check on the 129th.
    filterUpdateCountdown = 4;
    tempoCheckCountdown = 128;
}

void SynthEffect::setProgram(int32_t index) {
    if (!validProgram(index)) return;
    // From a host thread while the audio renders, the voices are silenced by
    // the audio thread itself: the allocation ring and the networks are its own.
    const bool deferred = handover.deferring();
    if (!deferred) resetVoices();
    curProgram = index;
    const ProgramValues& record = programs.record(index).values;
    for (int32_t param : kProgramValueOrder) setParameter(param, programLoadValue(record, param));
    learner.clearMap();
    // When two partners carry the same controller, the later one keeps it.
    for (int32_t partner : kProgramPartnerOrder) setParameter(partner, programValue(record, partner));
    if (deferred) handover.requestReset();
}

void SynthEffect::setProgramName(char* name) {
    if (name) programs.setName(curProgram, name);
}

void SynthEffect::getProgramName(char* name) {
    if (name) copyName(name, programs.record(curProgram).name);
}

bool SynthEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
    if (!text) return false;
    return programs.copyName(index, text);
}

bool SynthEffect::copyProgram(int32_t destination) { return programs.copyProgram(curProgram, destination); }

void SynthEffect::loadFactoryBank() { programs.loadFactoryBank(); }

}  // namespace morvel
