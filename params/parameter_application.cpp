#include <cmath>

#include "shell/synth_effect.h"

namespace morvel {

namespace {
bool validIndex(int32_t index) { return index >= 0 && index < kNumParams; }
}  // namespace

// placeholder: values are stored as given, in the current value and in the
// selected program; nothing is derived from them yet. Non-finite values are
// refused so a host error cannot reach the engine.
void SynthEffect::setParameter(int32_t index, float value) {
    if (!validIndex(index) || !std::isfinite(value)) return;
    currentValues[index] = value;
    setProgramValue(programs[curProgram].values, index, value);
}

float SynthEffect::getParameter(int32_t index) { return validIndex(index) ? currentValues[index] : 0.0f; }

// placeholder: no names or labels until the parameter table lands.
void SynthEffect::getParamName(int32_t /*index*/, char* text) {
    if (text) text[0] = '\0';
}

void SynthEffect::getParamLabel(int32_t /*index*/, char* label) {
    if (label) label[0] = '\0';
}

// placeholder: the raw value.
void SynthEffect::getParamDisplay(int32_t index, char* text) {
    if (text) floatToText(getParameter(index), text);
}

// placeholder: typed values are refused until the parameter table lands.
bool SynthEffect::string2Parameter(int32_t /*index*/, char* /*text*/) { return false; }

}  // namespace morvel
