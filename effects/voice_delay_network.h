// Each voice runs through eight feedback delay lines of its own, tuned to
// fractions of the note's period: four stages of two cross-coupled lines that
// give the voice a body and split it into a left and a right branch.
#pragma once

#include "dsp/float_pair.h"
#include "dsp/flush_tiny.h"
#include "dsp/simd_path.h"

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace morvel {

struct VoiceDelayNetwork {
    // A slot holds sample s of all eight lines, P1 Q1 P2 Q2 P3 Q3 P4 Q4: the
    // one read position the lines share is then a single 32-byte load, and a
    // stage's P and Q stay adjacent for the pairwise SSE2 code.
    static constexpr int kSlotFloats = 8;
    int32_t length = 0;               // N: samples per line, one period of the note
    float* stages[4] = {};            // stage k: P at [8 s + 2 k], Q one further (stages[k] = stages[0] + 2 k)
    int32_t tapOffsets[8] = {1, 1, 1, 1, 1, 1, 1, 1};   // write distance, 1..N
    float feedbackGains[8] = {};      // gP1, gQ1, ..: how much of each line enters its partner
    int32_t position = 0;             // shared read position, 0..N-1

    // Sample s of line P1, Q1, P2, Q2, .. (line 0..7, s 0..N-1).
    float lineSample(int line, int32_t s) const { return stages[0][kSlotFloats * s + line]; }
};

// What a voice's network takes on one sample: the voice's sample x, W (the
// last stage's scale: the mean of the voice's two layer envelopes) and the
// scale of the network's output, W while a stolen voice fades and 1 otherwise.
struct NetworkInput {
    float x;
    float stageScale;
    float outputScale;
    float spare;  // keeps a sample's input one aligned 16-byte load

    static NetworkInput of(float x, float toneAmpOut, float attackAmpOut, bool quickReleasing) {
        const float w = static_cast<float>(0.5 * (static_cast<double>(toneAmpOut) + attackAmpOut));
        // Scaling by exactly 1 leaves every value as it is.
        return {x, w, quickReleasing ? w : 1.0f, 0.0f};
    }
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

    // Silences a note's lines. Lines that have not run since they were last
    // silenced are left alone: a program change then costs only what sounded.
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
    // `count` consecutive samples of a voice's network, sample j exactly as
    // process() gives it from input[j], its left and right outputs added to
    // mix[2 j] and mix[2 j + 1]. Nothing is added for an out-of-range note or
    // an unusable bank.
    void processRun(int note, const NetworkInput* input, int32_t count, float* mix);
    // The runs of the notes notes[0..noteCount), in that order, exactly as
    // processRun one after another gives them: note k's input at
    // input + notes[k] * inputStride, its count counts[notes[k]]. Each
    // sample of the mix then adds the voices in the order given.
    void processRuns(const int32_t* notes, int32_t noteCount, const NetworkInput* input, int32_t inputStride,
                     const int32_t* counts, float* mix);

    // An out-of-range note reads an empty network.
    const VoiceDelayNetwork& network(int note) const;

private:
    void release();
    // The run of one network, eight lines per AVX2 register
    // (voice_delay_network_avx2.cpp); the same bytes as runSse2.
    void runAvx2(VoiceDelayNetwork& net, const NetworkInput* input, int32_t count, float* mix) const;
    void runSse2(VoiceDelayNetwork& net, const NetworkInput* input, int32_t count, float* mix) const;
    // Two networks' runs sample by sample side by side, where each alone
    // would wait on its own stores: their waits then overlap. False (and
    // nothing done) where the pair does not gain from it.
    bool runAvx2Pair(VoiceDelayNetwork& first, const NetworkInput* firstInput, int32_t firstCount,
                     VoiceDelayNetwork& second, const NetworkInput* secondInput, int32_t secondCount,
                     float* mix) const;
    void updateOffsets(int which);

    VoiceDelayNetwork networks_[kVoices];
    float* storage_ = nullptr;        // all 8 x 128 lines in one block of fresh pages
    size_t storageBytes_ = 0;
    bool usable_ = false;
    bool ranSinceClear_[kVoices] = {};
    float tapRatio_ = kTapRatio;
    int32_t ringOutLength_ = 2;
    float ringOutLengthFloat_ = 2.0f;
    float delay_[2] = {};
    float feedback_[2] = {};
    float stageScale_ = 0.0f;         // W of the voice processed last
    // Every network's feedback gains, the same for all of them, as the
    // doubles the per-sample arithmetic uses.
    alignas(32) double stageGains_[8] = {};
};

inline void VoiceDelayNetworkBank::process(int note, float x, float toneAmpOut, float attackAmpOut,
                                           bool quickReleasing, float& left, float& right) {
    const NetworkInput input = NetworkInput::of(x, toneAmpOut, attackAmpOut, quickReleasing);
    // Starting from +0 the sum is the voice's own output (a -0 reads as +0).
    alignas(8) float mix[2] = {0.0f, 0.0f};
    processRun(note, &input, 1, mix);
    left = mix[0];
    right = mix[1];
    stageScale_ = input.stageScale;
}

inline void VoiceDelayNetworkBank::processRun(int note, const NetworkInput* input, int32_t count, float* mix) {
    if (static_cast<unsigned>(note) >= static_cast<unsigned>(kVoices) || !usable_ || count <= 0) return;
    ranSinceClear_[note] = true;
    if (useAvx2())
        runAvx2(networks_[note], input, count, mix);
    else
        runSse2(networks_[note], input, count, mix);
    stageScale_ = input[count - 1].stageScale;
}

inline void VoiceDelayNetworkBank::processRuns(const int32_t* notes, int32_t noteCount, const NetworkInput* input,
                                               int32_t inputStride, const int32_t* counts, float* mix) {
    for (int32_t k = 0; k < noteCount; ++k) {
        const int first = notes[k];
        if (static_cast<unsigned>(first) >= static_cast<unsigned>(kVoices)) continue;  // adds nothing
        const NetworkInput* firstInput = input + static_cast<ptrdiff_t>(first) * inputStride;
        if (k + 1 < noteCount && useAvx2() && usable_) {
            const int second = notes[k + 1];
            const NetworkInput* secondInput = input + static_cast<ptrdiff_t>(second & (kVoices - 1)) * inputStride;
            if (static_cast<unsigned>(second) < static_cast<unsigned>(kVoices) && first != second &&
                counts[first] > 0 && counts[second] > 0 &&
                runAvx2Pair(networks_[first], firstInput, counts[first], networks_[second], secondInput,
                            counts[second], mix)) {
                ranSinceClear_[first] = ranSinceClear_[second] = true;
                stageScale_ = secondInput[counts[second] - 1].stageScale;
                ++k;
                continue;
            }
        }
        processRun(first, firstInput, counts[first], mix);
    }
}

// Inline, so the render loop's voice loop holds it. The run is cut into
// stretches in which no line position wraps: inside one the read and write
// slots all just move on by one, so they live in registers as pointers.
inline void VoiceDelayNetworkBank::runSse2(VoiceDelayNetwork& net, const NetworkInput* input, int32_t count,
                                           float* mix) const {
    constexpr int kStride = VoiceDelayNetwork::kSlotFloats;
    const int32_t n = net.length;
    int32_t position = net.position;
    // Write slots: position + offset, less N when that passes the end (offsets are at most N).
    int32_t writes[8];
    for (int line = 0; line < 8; ++line) {
        const int32_t slot = position + net.tapOffsets[line];
        writes[line] = slot >= n ? slot - n : slot;
    }
    const __m128d gains[4] = {_mm_load_pd(&stageGains_[0]), _mm_load_pd(&stageGains_[2]),
                              _mm_load_pd(&stageGains_[4]), _mm_load_pd(&stageGains_[6])};

    for (int32_t done = 0; done < count;) {
        int32_t stretch = count - done;
        if (n - position < stretch) stretch = n - position;
        for (int32_t w : writes)
            if (n - w < stretch) stretch = n - w;

        float* read[4];
        float* writeP[4];
        float* writeQ[4];
        for (int k = 0; k < 4; ++k) {
            read[k] = net.stages[k] + kStride * position;
            writeP[k] = net.stages[k] + kStride * writes[2 * k];
            writeQ[k] = net.stages[k] + kStride * writes[2 * k + 1] + 1;
        }
        const NetworkInput* in = input + done;
        float* out = mix + 2 * done;
        for (int32_t j = 0; j < stretch; ++j) {
            const __m128 sampleIn = _mm_load_ps(&in[j].x);  // x, W, output scale
            // A stage's two lines run side by side, each lane the double
            // arithmetic a single line does. The lines cross: the P line's
            // output (weighted by its gain) enters the Q line and the Q
            // line's the P line, so lane 0 carries what goes into Q and lane
            // 1 what goes into P.
            __m128d into = _mm_cvtps_pd(_mm_shuffle_ps(sampleIn, sampleIn, 0));  // v, u: the stage's own inputs
            __m128 pair = _mm_setzero_ps();  // p, q: what the stage's lines give
            for (int k = 0; k < 4; ++k) {
                // The pair is read before either write: an offset of N writes
                // onto the slot just read.
                pair = loadFloatPair(read[k] + kStride * j);
                const __m128d pq = _mm_cvtps_pd(pair);
                __m128d sum = _mm_add_pd(_mm_mul_pd(pq, gains[k]), into);  // p gP + v, q gQ + u
                if (k == 3)  // the last stage follows the voice's loudness
                    sum = _mm_mul_pd(sum, _mm_cvtps_pd(_mm_shuffle_ps(sampleIn, sampleIn, 0x55)));
                const __m128 written = flushTiny4(_mm_cvtpd_ps(sum));
                _mm_store_ss(writeQ[k] + kStride * j, written);
                _mm_store_ss(writeP[k] + kStride * j, _mm_shuffle_ps(written, written, 1));
                // This stage's P output enters the next Q line, its Q output the next P line.
                into = pq;
            }
            // The last stage's p and q, scaled while a stolen voice fades, added to the mix.
            const __m128 scaled = _mm_mul_ps(pair, _mm_shuffle_ps(sampleIn, sampleIn, 0xAA));
            storeFloatPair(out + 2 * j, _mm_add_ps(loadFloatPair(out + 2 * j), scaled));
        }

        done += stretch;
        position += stretch;
        if (position == n) position = 0;
        for (int32_t& w : writes) {
            w += stretch;
            if (w == n) w = 0;
        }
    }
    net.position = position;
}

}  // namespace morvel
