#include "params/midi_learn.h"

#include <cmath>

namespace morvel {

MidiLearner::MidiLearner() { clearMap(); }

void MidiLearner::setLearnValue(float value) {
    armed_ = value > 0.5f;
    if (armed_) target_ = NoController;
}

void MidiLearner::assignController(int32_t param, float partnerValue) {
    // Truncated toward zero, then range-checked: 1.0 (128) is how programs say
    // "no controller"; NaN and values outside -1/128 < v < 1 bind nothing.
    const double c = std::trunc(128.0 * static_cast<double>(partnerValue));
    if (!(c >= 0.0 && c < kControllers)) return;
    map_[static_cast<int>(c)] = param;
}

void MidiLearner::clearMap() {
    for (int32_t& entry : map_) entry = NoController;
}

int32_t MidiLearner::mappedParam(int c) const {
    if (c < 0 || c >= kControllers) return NoController;
    return map_[c];
}

}  // namespace morvel
