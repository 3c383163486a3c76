// The stereo blocks at both ends of the effects chain: master gain before the
// cross delay; distortion between cross delay and reverb; panning, the clamp
// to full scale and the output level at the very end.
#pragma once

#include <cstdint>

#include "effects/gain_ramp.h"

namespace morvel {

class OutputStage {
public:
    OutputStage();

    void setMasterGain(float value);       // "Volume Major": masterGainOf(v), v limited to 0..1
    void setDistortionOn(bool on);         // "Dist. On/Off"
    void setDistortionDry(float value);    // "Dist. Dry": B = 2 v
    void setDistortionWet(float value);    // "Dist. Wet": A = 10 (v - 0.5)
    void setPanning(float value);          // "Panning"
    void setOutputGain(float value);       // "Volume Minor"

    void applyMasterGain(float& l, float& r) const;
    void applyDistortion(float& l, float& r) const;
    void applyPanning(float& l, float& r);
    // Non-finite values become 0 before the clamp, so the output is always
    // finite and never beyond the output gain.
    void writeOutput(float l, float r, float& outL, float& outR);

    bool distortionOn() const { return distortionOn_; }
    float masterGain() const { return masterGain_; }
    float distortionDry() const { return distortionDry_; }
    float distortionWet() const { return distortionWet_; }
    float outputGain() const { return outputRamp_.gain; }
    float panLeft() const { return panLeft_.gain; }
    float panRight() const { return panRight_.gain; }
    float targetLeft() const { return targetLeft_; }
    float targetRight() const { return targetRight_; }
    const GainRamp& outputRamp() const { return outputRamp_; }
    const GainRamp& panRampLeft() const { return panLeft_; }
    const GainRamp& panRampRight() const { return panRight_; }

private:
    float masterGain_ = 0.0f;
    GainRamp outputRamp_;
    GainRamp panLeft_;
    GainRamp panRight_;
    float targetLeft_ = 0.0f;
    float targetRight_ = 0.0f;
    bool distortionOn_ = false;
    float distortionDry_ = 0.0f;
    float distortionWet_ = 0.0f;
};

}  // namespace morvel
