#include "effects/output_stage.h"

#include "dsp/value_mapping.h"

#include <cmath>

namespace morvel {

namespace {

// Parameter values enter derivations limited to 0..1 (NaN counts as 0), so no
// gain can turn a finite sample into an infinite one.
float unitRange(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

constexpr double kThird = 0.33333334f;

// The level-dependent gain B + A ln|x|, with ln|x| = ln(1 + t) replaced by its
// first three series terms so that no logarithm runs per sample.
float distort(float x, double a, double b) {
    const double t = std::fabs(static_cast<double>(x)) - 1.0;
    return static_cast<float>(x * (t * (a * (1.0 - 0.5 * t + t * t * kThird)) + b));
}

// Non-finite samples are dropped rather than passed to the host.
float limit(float v) {
    if (!std::isfinite(v)) return 0.0f;
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -1.0f;
    return v;
}

}  // namespace

OutputStage::OutputStage() = default;

void OutputStage::setMasterGain(float value) { masterGain_ = masterGainOf(unitRange(value)); }

void OutputStage::setDistortionOn(bool on) { distortionOn_ = on; }

void OutputStage::setDistortionDry(float value) { distortionDry_ = unitRange(value) * 2.0f; }

void OutputStage::setDistortionWet(float value) { distortionWet_ = (unitRange(value) - 0.5f) * 10.0f; }

void OutputStage::setPanning(float value) {
    // NaN pans to the centre; other values are limited to 0..1.
    const float v = std::isnan(value) ? 0.5f : unitRange(value);
    const float left = 1.0f - v;
    targetLeft_ = left < 0.5f ? left : 0.5f;
    targetRight_ = v < 0.5f ? v : 0.5f;
    panLeft_.restart(targetLeft_);
    panRight_.restart(targetRight_);
}

void OutputStage::setOutputGain(float value) { outputRamp_.restart(unitRange(value)); }

void OutputStage::applyMasterGain(float& l, float& r) const {
    l *= masterGain_;
    r *= masterGain_;
}

void OutputStage::applyDistortion(float& l, float& r) const {
    l = distort(l, distortionWet_, distortionDry_);
    r = distort(r, distortionWet_, distortionDry_);
}

void OutputStage::applyPanning(float& l, float& r) {
    panLeft_.step();
    panRight_.step();
    const double gL = panLeft_.gain;
    const double gR = panRight_.gain;
    const double inL = l;
    const double inR = r;
    l = static_cast<float>(gL * inL + (0.5 - gR) * inR);
    r = static_cast<float>(gR * inR + (0.5 - gL) * inL);
}

void OutputStage::writeOutput(float l, float r, float& outL, float& outR) {
    outputRamp_.step();
    // Limited before the gain: the output never exceeds the output gain.
    outL = limit(l) * outputRamp_.gain;
    outR = limit(r) * outputRamp_.gain;
}

}  // namespace morvel
