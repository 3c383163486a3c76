// The number a display shows is the number the engine derived: for every
// parameter whose display reads a derived value, sweep the stored value and
// compare the display text with the text of what the engine holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "effects/output_stage.h"
#include "params/param_id.h"
#include "plugin/synth_effect.h"
#include "vst2/text_format.h"

namespace morvel {
namespace {

struct DerivedDisplay {
    ParamId id;
    float high;  // the sweep runs over 0..high
    std::function<float(const SynthEffect&)> engineValue;
};

TEST(ValueMapping, DisplaysShowExactlyTheValueTheEngineDerived) {
    auto effect = std::make_unique<SynthEffect>(nullptr);
    const DerivedDisplay cases[] = {
        {AFreqMult, 1.0f, [](const SynthEffect& e) { return e.voiceEngine().attackFreqFactor(); }},
        {VibFreq, 1.0f, [](const SynthEffect& e) { return e.voiceEngine().vibratoRate(); }},
        // Typed times up to 10 s store values up to about 2.02.
        {ReverbTime, 2.0204082f, [](const SynthEffect& e) { return e.reverbNetwork().time(); }},
    };
    for (const DerivedDisplay& c : cases) {
        int differing = 0;
        for (int step = 0; step <= 4000; ++step) {
            const float v = c.high * float(step) / 4000.0f;
            effect->setParameter(c.id, v);
            char shown[64] = {}, derived[64] = {};
            effect->getParamDisplay(c.id, shown);
            floatToText(c.engineValue(*effect), derived);
            if (std::string(shown) != derived && ++differing <= 3)
                ADD_FAILURE() << "parameter " << c.id << " at " << v << ": display " << shown << ", engine "
                              << derived;
        }
        EXPECT_EQ(differing, 0) << "parameter " << c.id;
    }
}

// Volume Major's display is the master gain in dB: the gain the output stage
// applies for the same stored value.
TEST(ValueMapping, MasterGainDisplayedIsTheGainApplied) {
    auto effect = std::make_unique<SynthEffect>(nullptr);
    OutputStage stage;
    for (int step = 0; step <= 4000; ++step) {
        const float v = float(step) / 4000.0f;
        stage.setMasterGain(v);
        effect->setParameter(VolumeMajor, v);
        char shown[64] = {}, applied[64] = {};
        effect->getParamDisplay(VolumeMajor, shown);
        decibelToText(stage.masterGain(), applied);
        ASSERT_STREQ(shown, applied) << "at " << v;
    }
}

}  // namespace
}  // namespace morvel
