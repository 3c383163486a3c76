#include <cstring>

#include "shell/synth_effect.h"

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

// placeholder: selects the record and reads its values back; voices, bindings
// and derived values are not touched yet.
void SynthEffect::setProgram(int32_t index) {
    if (!validProgram(index)) return;
    curProgram = index;
    for (int32_t param = 0; param < kNumParams; ++param)
        currentValues[param] = programValue(programs[index].values, param);
}

void SynthEffect::setProgramName(char* name) {
    if (name) copyName(programs[curProgram].name, name);
}

void SynthEffect::getProgramName(char* name) {
    if (name) copyName(name, programs[curProgram].name);
}

bool SynthEffect::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text) {
    if (!validProgram(index) || !text) return false;
    copyName(text, programs[index].name);
    return true;
}

bool SynthEffect::copyProgram(int32_t destination) {
    if (!validProgram(destination)) return false;
    programs[destination] = programs[curProgram];
    return true;
}

// placeholder: the default records stay until the factory bank lands.
void SynthEffect::loadFactoryBank() {}

}  // namespace morvel
