#include "effects/voice_delay_network.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/flush_tiny.h"

namespace morvel {

namespace {

// Stage constants: how strongly each stage's lines feed their partners.
constexpr float kStageFeedback[4] = {0.98f, 0.96f, 0.97f, 0.95f};

// Parameter values enter derivations limited to 0..1 (NaN counts as 0):
// a gain of 0.98 x 1 is the most a P/Q loop may recirculate without growing.
float unitRange(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

int32_t clampOffset(int32_t offset, int32_t length) {
    if (offset < 1) return 1;
    return offset > length ? (length > 0 ? length : 1) : offset;
}

const VoiceDelayNetwork kEmptyNetwork{};

// flushTiny on each lane: the smallest float not below 1e-24 bounds exactly
// the magnitudes flushTiny replaces by +0.
constexpr float kTinyBound = std::bit_cast<float>(0x179ABE15u);  // 1.00000002e-24

inline __m128 flushTiny4(__m128 v) {
    const __m128 magnitude = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(kTinyBound)), v);
}

}  // namespace

VoiceDelayNetworkBank::VoiceDelayNetworkBank() = default;

VoiceDelayNetworkBank::~VoiceDelayNetworkBank() { release(); }

void VoiceDelayNetworkBank::release() {
    delete[] storage_;
    storage_ = nullptr;
    usable_ = false;
    for (VoiceDelayNetwork& n : networks_) {
        for (float*& line : n.lines) line = nullptr;
        n.length = 0;
        n.position = 0;
    }
}

bool VoiceDelayNetworkBank::allocateNetworks(double sampleRate, const float* noteFrequency) {
    release();
    if (noteFrequency == nullptr || !std::isfinite(sampleRate) || sampleRate <= 0.0) return false;

    int32_t lengths[kVoices];
    int64_t total = 0;
    for (int n = 0; n < kVoices; ++n) {
        const double frequency = noteFrequency[n];
        const double period = frequency > 0.0 ? sampleRate / frequency : 0.0;
        // Rates below a note's frequency (and frequencies that are not
        // positive numbers) still get a one-sample line rather than none.
        if (!(period >= 1.0)) {
            lengths[n] = 1;
        } else if (period > static_cast<double>(kMaxTotalSamples)) {
            return false;
        } else {
            lengths[n] = static_cast<int32_t>(period);
        }
        total += int64_t{8} * lengths[n];
        if (total > kMaxTotalSamples) return false;
    }

    storage_ = new (std::nothrow) float[static_cast<size_t>(total)];
    if (storage_ == nullptr) return false;
    std::memset(storage_, 0, static_cast<size_t>(total) * sizeof(float));

    float* next = storage_;
    for (int n = 0; n < kVoices; ++n) {
        VoiceDelayNetwork& net = networks_[n];
        net.length = lengths[n];
        for (float*& line : net.lines) {
            line = next;
            next += net.length;
        }
        for (int32_t& offset : net.tapOffsets) offset = clampOffset(offset, net.length);
        net.position = 0;
        net.writeIndices[0] = net.writeIndices[1] = 0;
    }
    usable_ = true;
    return true;
}

void VoiceDelayNetworkBank::clearNetwork(int note) {
    if (note < 0 || note >= kVoices || !usable_) return;
    VoiceDelayNetwork& net = networks_[note];
    for (float* line : net.lines) std::memset(line, 0, static_cast<size_t>(net.length) * sizeof(float));
}

void VoiceDelayNetworkBank::updateOffsets(int which) {
    // Delays outside 0..1 (and NaN) are limited so every offset stays in 1..N.
    const long double d = unitRange(delay_[which - 1]);
    const int first = which - 1;   // P lines at even slots, Q lines at odd slots
    for (VoiceDelayNetwork& net : networks_) {
        const long double span = net.length > 1 ? static_cast<long double>(net.length - 1) : 0.0L;
        long double ratio = 1.0L;
        for (int k = 0; k < 4; ++k) {
            const long double tap = span * d * ratio;
            net.tapOffsets[first + 2 * k] = static_cast<int32_t>(tap) + 1;
            ratio *= static_cast<long double>(tapRatio_);
        }
    }
    // Note 0 has the longest lines, so its stage-1 offsets bound every tail.
    const VoiceDelayNetwork& lowest = networks_[0];
    const int32_t longest = lowest.tapOffsets[0] > lowest.tapOffsets[1] ? lowest.tapOffsets[0]
                                                                          : lowest.tapOffsets[1];
    ringOutLength_ = longest + 1;
    ringOutLengthFloat_ = static_cast<float>(ringOutLength_);
}

void VoiceDelayNetworkBank::setNetworkDelay(int which, float value) {
    if (which != 1 && which != 2) return;
    delay_[which - 1] = value;
    updateOffsets(which);
}

void VoiceDelayNetworkBank::setNetworkFeedback(int which, float value) {
    if (which != 1 && which != 2) return;
    feedback_[which - 1] = value;
    const float v = unitRange(value);
    for (VoiceDelayNetwork& net : networks_)
        for (int k = 0; k < 4; ++k) net.feedbackGains[which - 1 + 2 * k] = v * kStageFeedback[k];
}

void VoiceDelayNetworkBank::reapplyDelays() {
    setNetworkDelay(1, delay_[0]);
    setNetworkDelay(2, delay_[1]);
}

float VoiceDelayNetworkBank::delayValue(int which) const {
    return which == 1 || which == 2 ? delay_[which - 1] : 0.0f;
}

float VoiceDelayNetworkBank::feedbackValue(int which) const {
    return which == 1 || which == 2 ? feedback_[which - 1] : 0.0f;
}

const VoiceDelayNetwork& VoiceDelayNetworkBank::network(int note) const {
    return note >= 0 && note < kVoices ? networks_[note] : kEmptyNetwork;
}

void VoiceDelayNetworkBank::process(int note, float x, float toneAmpOut, float attackAmpOut,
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

    // A stage's P and Q lines are computed side by side: lane 0 is the P
    // line, lane 1 the Q line, each lane the same double arithmetic a single
    // line would do.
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
    // are asked for a stretch ahead, once per 16 samples (one cache line).
    if ((i & 15) == 0) {
        const int32_t ahead = i + 16 < n ? i + 16 : i + 16 - n;
        for (int k = 0; k < 8; ++k) {
            const int32_t writeAhead = writes[k] + 16 < n ? writes[k] + 16 : writes[k] + 16 - n;
            if (ahead >= 0 && ahead < n) _mm_prefetch(reinterpret_cast<const char*>(&net.lines[k][ahead]), _MM_HINT_T0);
            if (writeAhead >= 0 && writeAhead < n)
                _mm_prefetch(reinterpret_cast<const char*>(&net.lines[k][writeAhead]), _MM_HINT_T0);
        }
    }

    __m128d into = _mm_set1_pd(x);   // what enters the stage's P and Q lines
    __m128 read = _mm_setzero_ps();  // p, q: what the stage's lines give
    for (int k = 0; k < 4; ++k) {
        float* lineP = net.lines[2 * k];
        float* lineQ = net.lines[2 * k + 1];
        const int32_t wP = writes[2 * k];
        const int32_t wQ = writes[2 * k + 1];

        // Both reads come first: an offset of N writes onto the slot just read.
        read = _mm_unpacklo_ps(_mm_load_ss(&lineP[i]), _mm_load_ss(&lineQ[i]));
        const __m128d pq = _mm_cvtps_pd(read);
        const __m128d gains = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&net.feedbackGains[2 * k]))));
        // Crossed: the Q line's output, weighted by its gain, feeds the P line and vice versa.
        const __m128d fed = _mm_mul_pd(pq, gains);
        __m128d sum = _mm_add_pd(_mm_shuffle_pd(fed, fed, 1), into);
        if (k == 3) sum = _mm_mul_pd(sum, w);
        const __m128 written = flushTiny4(_mm_cvtpd_ps(sum));
        _mm_store_ss(&lineP[wP], written);
        _mm_store_ss(&lineQ[wQ], _mm_shuffle_ps(written, written, 1));
        // And this stage's Q output enters the next P line, its P output the next Q line.
        into = _mm_shuffle_pd(pq, pq, 1);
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
