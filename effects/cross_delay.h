// A stereo echo whose two lines cross over: the left input is heard on the
// right after line A, and that echo returns on the left after line B. Line
// lengths are free (a fraction of a second) or follow the host's tempo.
#pragma once

#include <cstdint>

#include "effects/line_preparer.h"

namespace morvel {

class CrossDelay {
public:
    // Bounds the memory a hostile rate or tempo can ask for (256 MB per line).
    static constexpr int64_t kMaxSize = int64_t{1} << 26;
    // Rates above this (10 MHz) are refused.
    static constexpr double kMaxSampleRate = 1.0e7;

    CrossDelay();
    ~CrossDelay();
    CrossDelay(const CrossDelay&) = delete;
    CrossDelay& operator=(const CrossDelay&) = delete;

    // One bar at 120 BPM at this rate, silent, rewound. False for a bad rate or
    // a failed allocation (the old lines, if any, are kept).
    bool allocate(double sampleRate);
    // New bar length; grows the lines if needed and re-derives both lengths.
    // A non-finite, non-positive or too high rate is refused (false, nothing
    // changes).
    bool setSampleRate(double rate, bool synced);
    // The host's tempo, narrowed to float and raised to 1 BPM; NaN and
    // infinities are ignored. True when the tempo changed.
    bool setHostTempo(double tempo);
    // Grows both lines to one bar at the current tempo; never shrinks. Growing
    // silences and rewinds the lines. False when the allocation fails: the old
    // lines stay and the lengths are limited to them.
    bool grow();

    // While a preparer is set, growing never allocates here: the size is
    // asked of the preparer, the lengths stay limited to the present lines
    // and adoptPreparedLines takes the longer ones once they exist. Null (the
    // default) grows in place.
    void setPreparer(LinePreparer* preparer) { preparer_ = preparer; }
    bool growthDeferred() const { return preparer_ != nullptr; }
    // Audio thread, at a block boundary: swaps in lines the preparer made,
    // silent and rewound like any growth, and hands the old ones back. True
    // when it did; the caller then re-derives the lengths.
    bool adoptPreparedLines();

    // side 0 = "XD Length L" (line A), 1 = "XD Length R" (line B); other sides
    // are ignored.
    void setLength(int side, float value, bool synced);
    void reapplyLengths(bool synced);
    void setFeedback(float value);     // "XD FB L", shared by both lines
    void setMix(float value);          // "XD Mix", the echo level
    void clear();

    void process(float inL, float inR, float& outL, float& outR);

    int32_t size() const { return size_; }
    int32_t lengthA() const { return lengthA_; }
    int32_t lengthB() const { return lengthB_; }
    int32_t position() const { return position_; }
    float hostTempo() const { return hostTempo_; }
    float barSamples() const { return barSamples_; }
    double sampleRate() const { return sampleRate_; }
    int32_t divisionL() const { return division_[0]; }
    int32_t divisionR() const { return division_[1]; }
    float lengthValue(int side) const;
    float feedback() const { return feedback_; }
    float mix() const { return mix_; }
    const float* bufferA() const { return bufferA_; }
    const float* bufferB() const { return bufferB_; }

private:
    bool growTo(int64_t samples);
    void limitLengths();
    void useLines(DelayLines* lines);

    // The slots written since the lines were last silent, both lines
    // together (empty when low > high): switching the echo on clears only them.
    int32_t dirtyLow_ = INT32_MAX;
    int32_t dirtyHigh_ = -1;
    DelayLines* lines_ = nullptr;
    LinePreparer* preparer_ = nullptr;

    int32_t size_ = 0;
    float* bufferA_ = nullptr;
    float* bufferB_ = nullptr;
    int32_t lengthA_ = 1;
    int32_t lengthB_ = 1;
    float feedback_ = 0.0f;
    int32_t position_ = 0;
    int32_t writeIndices_[2] = {};
    int32_t division_[2] = {};
    float hostTempo_ = 120.0f;
    float barSamples_ = 240.0f * 44100.0f;
    double sampleRate_ = 44100.0;
    float lengthValue_[2] = {};
    float mix_ = 0.0f;
};

}  // namespace morvel
