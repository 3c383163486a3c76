// MIDI learn and the controller map: which parameter each controller drives,
// and the learn mode that binds a controller to the last parameter touched.
#pragma once

#include <cstdint>

#include "params/param_id.h"

namespace morvel {

// (Named apart from the "Midi Learn" parameter id, which shares the namespace.)
class MidiLearner {
public:
    static constexpr int kControllers = 128;
    // Learning writes c / 128, which decodes back to exactly c.
    static constexpr float kControllerStep = 0.0078125f;
    // The float nearest 1/127: data 0..127 spans 0..1 with 127 giving exactly 1.
    static constexpr float kDataScale = 0.007874015718698502f;

    // Disarmed, nothing touched, no controller bound.
    MidiLearner();

    // First step of every setParameter: while armed, remember what was touched.
    void capture(int32_t index) {
        if (armed_) target_ = index;
    }
    // "Midi Learn" was set: arms above 0.5, and arming forgets the last touch.
    // Disarming keeps the target.
    void setLearnValue(float value);
    // A controller partner was set: binds controller trunc(128v) to `param`
    // (truncated toward zero) when that is 0..127; anything else (1.0, values
    // of -1/128 or below, NaN) binds nothing.
    // Other controllers already bound to `param` keep their binding.
    void assignController(int32_t param, float partnerValue);
    // Every controller bound to nothing.
    void clearMap();

    // A control change (not the pedal or all-notes-off controllers). While
    // armed it completes the learn: the controller's old binding goes, the
    // touched parameter's partner gets c / 128 and "Midi Learn" drops to 0.
    // Otherwise a bound controller sets its parameter to value7 / 127.
    // Controller numbers outside 0..127 are ignored.
    // `setParameter(int32_t index, float value)` is the effect's plain setter.
    template <class SetParameter>
    void onController(int c, int value7, SetParameter&& setParameter);

    bool armed() const { return armed_; }
    int32_t target() const { return target_; }
    // Parameter driven by controller c, NoController when none or c is outside 0..127.
    int32_t mappedParam(int c) const;

private:
    int32_t map_[kControllers];
    int32_t target_ = NoController;
    bool armed_ = false;
};

template <class SetParameter>
void MidiLearner::onController(int c, int value7, SetParameter&& setParameter) {
    if (c < 0 || c >= kControllers) return;
    if (armed_) {
        map_[c] = NoController;
        // Nothing touched since arming addresses NoController + 1, which no
        // setter stores: the controller only loses its binding.
        const int32_t partner = target_ + 1;
        setParameter(partner, static_cast<float>(c * static_cast<double>(kControllerStep)));
        setParameter(static_cast<int32_t>(ParamId::MidiLearn), 0.0f);
        return;
    }
    const int32_t param = map_[c];
    if (param == NoController) return;
    setParameter(param, static_cast<float>(value7 * static_cast<double>(kDataScale)));
}

}  // namespace morvel
