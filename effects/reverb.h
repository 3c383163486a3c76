// Twelve coupled delay lines of fixed length: each line recirculates on its
// own, and all of them share a cross-feed of their filtered outputs. A one-zero
// filter corrects the tone of the mono input; two sign patterns over the line
// outputs give decorrelated left and right wet signals.
#pragma once

#include <cstdint>

namespace morvel {

class Reverb {
public:
    static constexpr int kLines = 12;
    static constexpr int kBufferSize = 2048;
    static constexpr int32_t kLengths[kLines] = {601, 691, 773, 839, 919, 997,
                                                 1061, 1093, 1129, 1151, 1171, 1187};
    static constexpr float kMinTime = 0.1f;
    static constexpr float kMaxTime = 20.0f;

    Reverb();   // as after reset() at 44100 Hz with a 0.1 s time

    // Re-derives gains and filters for the new rate; a non-finite or
    // non-positive rate is ignored.
    void setSampleRate(double rate);
    void reset();
    void setTime(float value);        // "Reverb Time": 0.1 + 4.9 v seconds
    void setWet(float value);
    void setDry(float value);
    void clearLineFeedback();

    // One sample. The twelve lines run four at a time in SSE registers; each
    // lane does the scalar arithmetic of processLineByLine, which gives the
    // same bytes one line after another and is kept as the readable form the
    // tests hold the vector code to.
    void process(float inL, float inR, float& outL, float& outR);
    void processLineByLine(float inL, float inR, float& outL, float& outR);

    float time() const { return time_; }
    float wet() const { return wetGain_; }
    float dry() const { return dryGain_; }
    int32_t position() const { return position_; }
    // Out-of-range line indices read 0.
    float lineGain(int i) const;
    float absorbentC0(int i) const;
    float absorbentC1(int i) const;
    float toneK() const { return toneK_; }
    double alpha() const { return alpha_; }
    float crossFeed() const { return crossFeed_; }

private:
    void setReverbTime();
    void setAbsorbentFilters();
    // The tone filter on the mono input, and the wet outputs and cross-feed
    // from the lines' outputs: shared by both forms of process.
    double toneFilter(float inL, float inR);
    void mixLineOutputs(float inL, float inR, float& outL, float& outR);

    float time_ = kMinTime;
    float wetGain_ = 0.0f;
    float dryGain_ = 0.0f;
    int32_t mask_ = kBufferSize - 1;
    int32_t position_ = 0;
    // Per line, side by side so four lines load as one register.
    int32_t length_[kLines];
    alignas(16) float gain_[kLines];
    alignas(16) float absorbentC0_[kLines];
    alignas(16) float absorbentC1_[kLines];
    alignas(16) float absorbentState_[kLines];
    // Rows one cache line longer than a buffer: with rows of exactly 8 KB the
    // twelve reads of a sample would all fall in one set of the first-level
    // cache and evict each other.
    static constexpr int kRowPadding = 16;
    alignas(64) float buffer_[kLines][kBufferSize + kRowPadding];
    float toneK_ = 0.0f;
    float tonePrev_ = 0.0f;
    double alpha_ = 0.0;
    float toneOut_ = 0.0f;
    alignas(16) float lineFeedback_[kLines] = {};
    alignas(16) float lineOut_[kLines] = {};
    float crossFeed_ = 0.0f;
    float wetLeft_ = 0.0f;
    float evenSum_ = 0.0f;
    float oddSum_ = 0.0f;
    float wetRight_ = 0.0f;
    double sampleRate_ = 44100.0;
};

}  // namespace morvel
