// Each voice runs through eight feedback delay lines of its own, tuned to
// fractions of the note's period: four stages of two cross-coupled lines that
// give the voice a body and split it into a left and a right branch.
#pragma once

#include "shell/flush_tiny.h"

#include <emmintrin.h>

#include <bit>
#include <cstdint>

namespace morvel {

struct VoiceDelayNetwork {
    int32_t length = 0;               // N: samples per line, one period of the note
    // Each stage keeps its P and Q lines interleaved (P[s], Q[s] adjacent), so
    // the one read position the two lines share is a single 8-byte load.
    float* stages[4] = {};            // stage k: P at [2 s], Q at [2 s + 1]
    int32_t tapOffsets[8] = {1, 1, 1, 1, 1, 1, 1, 1};   // write distance, 1..N
    float feedbackGains[8] = {};      // gP1, gQ1, ..: how much of each line enters its partner
    int32_t position = 0;             // shared read position, 0..N-1
    int32_t writeIndices[2] = {};     // the current stage's P and Q write slots

    // Sample s of line P1, Q1, P2, Q2, .. (line 0..7, s 0..N-1).
    float lineSample(int line, int32_t s) const { return stages[line / 2][2 * s + (line & 1)]; }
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
    // Every network's feedback gains, the same for all of them, as the
    // doubles the per-sample arithmetic uses.
    alignas(16) double stageGains_[8] = {};
};

// Per sample and voice: inline, so the render loop's voice loop holds it.
inline void VoiceDelayNetworkBank::process(int note, float x, float toneAmpOut, float attackAmpOut,
                                           bool quickReleasing, float& left, float& right) {
    if (static_cast<unsigned>(note) >= static_cast<unsigned>(kVoices) || !usable_) {
        left = right = 0.0f;
        return;
    }
    VoiceDelayNetwork& net = networks_[note];
    const int32_t i = net.position;
    const int32_t n = net.length;
    // The last stage follows the voice's loudness.
    stageScale_ = static_cast<float>(0.5 * (static_cast<double>(toneAmpOut) + attackAmpOut));
    const __m128d w = _mm_set1_pd(stageScale_);

    // Write slots of all eight lines at once: i + offset, less N when that
    // passes the end (offsets are at most N).
    alignas(16) int32_t writes[8];
    const __m128i position = _mm_set1_epi32(i);
    const __m128i last = _mm_set1_epi32(n - 1);
    const __m128i length = _mm_set1_epi32(n);
    for (int half = 0; half < 2; ++half) {
        const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&net.tapOffsets[4 * half]));
        const __m128i slot = _mm_add_epi32(position, offsets);
        const __m128i wrapped = _mm_sub_epi32(slot, _mm_and_si128(_mm_cmpgt_epi32(slot, last), length));
        _mm_store_si128(reinterpret_cast<__m128i*>(&writes[4 * half]), wrapped);
    }
    // Lines longer than the cache can keep between two samples of this voice
    // are asked for a stretch ahead, once per 8 samples (one cache line of
    // interleaved pairs).
    if ((i & 7) == 0) {
        const int32_t ahead = i + 8 < n ? i + 8 : i + 8 - n;
        for (int k = 0; k < 4; ++k) {
            const float* stage = net.stages[k];
            if (ahead >= 0 && ahead < n) _mm_prefetch(reinterpret_cast<const char*>(&stage[2 * ahead]), _MM_HINT_T0);
            for (int line = 0; line < 2; ++line) {
                const int32_t w = writes[2 * k + line];
                const int32_t writeAhead = w + 8 < n ? w + 8 : w + 8 - n;
                if (writeAhead >= 0 && writeAhead < n)
                    _mm_prefetch(reinterpret_cast<const char*>(&stage[2 * writeAhead + line]), _MM_HINT_T0);
            }
        }
    }

    // A stage's two lines run side by side, each lane the double arithmetic a
    // single line does. The lines cross: the P line's output (weighted by its
    // gain) enters the Q line and the Q line's the P line, so lane 0 carries
    // what goes into Q and lane 1 what goes into P.
    __m128d into = _mm_set1_pd(x);   // v, u: the stage's own inputs to its Q and P lines
    __m128 read = _mm_setzero_ps();  // p, q: what the stage's lines give
    for (int k = 0; k < 4; ++k) {
        float* stage = net.stages[k];
        const int32_t wP = writes[2 * k];
        const int32_t wQ = writes[2 * k + 1];

        // The pair is read before either write: an offset of N writes onto
        // the slot just read.
        read = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&stage[2 * i])));
        const __m128d pq = _mm_cvtps_pd(read);
        __m128d sum = _mm_add_pd(_mm_mul_pd(pq, _mm_load_pd(&stageGains_[2 * k])), into);  // p gP + v, q gQ + u
        if (k == 3) sum = _mm_mul_pd(sum, w);
        const __m128 written = flushTiny4(_mm_cvtpd_ps(sum));
        _mm_store_ss(&stage[2 * wQ + 1], written);
        _mm_store_ss(&stage[2 * wP], _mm_shuffle_ps(written, written, 1));
        // This stage's P output enters the next Q line, its Q output the next P line.
        into = pq;
    }
    net.writeIndices[0] = writes[6];
    net.writeIndices[1] = writes[7];

    const float p = _mm_cvtss_f32(read);
    const float q = _mm_cvtss_f32(_mm_shuffle_ps(read, read, 1));
    if (quickReleasing) {
        left = p * stageScale_;
        right = q * stageScale_;
    } else {
        left = p;
        right = q;
    }
    net.position = i + 1 == n ? 0 : i + 1;
}

}  // namespace morvel
