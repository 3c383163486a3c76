#include "params/typed_value.h"

#include <cstdlib>
#include <limits>

#include "params/param_id.h"

namespace morvel {

namespace {

// A value typed in a parameter's display unit, mapped back onto 0..1. The
// bounds and offsets are floats, like the typed number itself, so that typing
// the displayed minimum ("0.01", "0.1") gives exactly 0.
struct UnitRule {
    ParamId id;
    float low;
    float high;
    float scale;  // float nearest 1 / (high - low) of the displayed range
};

constexpr UnitRule kUnitRules[] = {
    // id           low     high   scale
    {AFreqMult,    1.0f,   4.0f,  0.33333334f},   // multiplier 1..4
    {VibFreq,      0.01f,  20.0f, 0.050025012f},  // vibrato rate in Hz
    {ReverbTime,   0.1f,   10.0f, 0.20408162f},   // seconds; above 5 s the value exceeds 1
    {DistWet,      -1.0f,  1.0f,  0.5f},          // wet factor -1..1
};

// The C library's reading: blanks skipped, trailing text ignored, no number is 0.
// Magnitudes beyond float become infinite, which no rule accepts.
float readNumber(const char* text) {
    const double t = std::strtod(text, nullptr);
    if (t > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (t < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(t);
}

}  // namespace

bool parseTypedValue(int32_t index, const char* text, float& value) {
    if (text == nullptr) return false;
    const float t = readNumber(text);
    for (const UnitRule& rule : kUnitRules) {
        if (rule.id == index && t >= rule.low && t <= rule.high) {
            value = static_cast<float>((static_cast<double>(t) - rule.low) * rule.scale);
            return true;
        }
    }
    // NaN fails both comparisons and is refused here.
    if (t >= 0.0f && t <= 1.0f) {
        value = t;
        return true;
    }
    return false;
}

}  // namespace morvel
