// Each voice runs through eight feedback delay lines of its own, tuned to
// fractions of the note's period: four stages of two cross-coupled lines that
// give the voice a body and split it into a left and a right branch.
#pragma once

#include <cstdint>

namespace morvel {

struct VoiceDelayNetwork {
    int32_t length = 0;               // N: samples per line, one period of the note
    float* lines[8] = {};             // P1, Q1, P2, Q2, P3, Q3, P4, Q4
    int32_t tapOffsets[8] = {1, 1, 1, 1, 1, 1, 1, 1};   // write distance, 1..N
    float feedbackGains[8] = {};      // gP1, gQ1, ..: how much of each line enters its partner
    int32_t position = 0;             // shared read position, 0..N-1
    int32_t writeIndices[2] = {};     // the current stage's P and Q write slots
};

class VoiceDelayNetworkBank {
public:
    static constexpr int kVoices = 128;
    static constexpr float kTapRatio = 0.995f;
    // Bounds the memory a hostile sample rate can ask for (128 MB of lines).
    static constexpr int64_t kMaxTotalSamples = int64_t{1} << 25;

    VoiceDelayNetworkBank();
    ~VoiceDelayNetworkBank();
    VoiceDelayNetworkBank(const VoiceDelayNetworkBank&) = delete;
    VoiceDelayNetworkBank& operator=(const VoiceDelayNetworkBank&) = delete;

    // Sizes every note's lines to one period (minimum 1 sample), silences them
    // and rewinds them; offsets and gains are kept, offsets limited to the new
    // length. False for a bad rate, a missing table, a length beyond the memory
    // bound or a failed allocation: the bank is then silent until a later
    // allocation succeeds.
    bool allocateNetworks(double sampleRate, const float* noteFrequency);
    bool usable() const { return usable_; }

    void clearNetwork(int note);

    // which = 1: "Delay 1" / "Feedback 1" (P lines); which = 2: "Delay 2" /
    // "Feedback 2" (Q lines). Other values of `which` are ignored.
    void setNetworkDelay(int which, float value);
    void setNetworkFeedback(int which, float value);
    // Recomputes the offsets of both families after a reallocation.
    void reapplyDelays();

    int32_t ringOutLength() const { return ringOutLength_; }
    float ringOutLengthFloat() const { return ringOutLengthFloat_; }
    float delayValue(int which) const;
    float feedbackValue(int which) const;
    float stageScale() const { return stageScale_; }

    // One sample of a voice's network. toneAmpOut and attackAmpOut are the
    // voice's two layer envelope outputs of this sample; quickReleasing is true
    // while a stolen voice fades. An out-of-range note gives silence.
    void process(int note, float x, float toneAmpOut, float attackAmpOut,
                 bool quickReleasing, float& left, float& right);

    // An out-of-range note reads an empty network.
    const VoiceDelayNetwork& network(int note) const;

private:
    void release();
    void updateOffsets(int which);

    VoiceDelayNetwork networks_[kVoices];
    float* storage_ = nullptr;        // all 8 x 128 lines in one block
    bool usable_ = false;
    float tapRatio_ = kTapRatio;
    int32_t ringOutLength_ = 2;
    float ringOutLengthFloat_ = 2.0f;
    float delay_[2] = {};
    float feedback_[2] = {};
    float stageScale_ = 0.0f;         // W of the voice processed last
};

}  // namespace morvel
