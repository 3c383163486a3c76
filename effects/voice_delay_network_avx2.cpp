// A voice's delay network for CPUs with AVX2: the eight lines side by side,
// the four stages' double arithmetic in two 256-bit registers, lane for lane
// what runSse2 does two lines at a time, so both give the same bytes.
//
// Built with -mavx2 and floating-point contraction off (a fused multiply-add
// rounds once where the SSE2 code rounds twice). This file calls no inline
// function of the project's headers: an out-of-line copy of one, built for
// AVX2, could be the copy the linker keeps for the SSE2 code as well. The
// suite checks that its object defines no shared (weak) symbol.
#include <immintrin.h>

#include <cstdint>

#include "effects/voice_delay_network.h"

namespace morvel {

namespace {

constexpr int kStride = VoiceDelayNetwork::kSlotFloats;

// The gains, W and the tiny bound, loaded once per run.
struct Constants {
    __m256d gainsLow, gainsHigh;  // gP1 gQ1 gP2 gQ2 | gP3 gQ3 gP4 gQ4
    __m256 magnitudeMask, tinyBound;
};

// One sample: reads the slot at `read` (all eight lines), writes line L's new
// value at write[L] and adds the last stage's scaled output to out[0..1].
// Everything is read before anything is written: a line whose offset is N
// writes onto the slot it just read.
[[gnu::always_inline]] inline void networkSample(const Constants& c, const NetworkInput& in, const float* read,
                                                 float* const (&write)[8], float* out) {
    const __m128 sampleIn = _mm_load_ps(&in.x);  // x, W, output scale
    const __m256 lines = _mm256_load_ps(read);    // P1 Q1 P2 Q2 | P3 Q3 P4 Q4
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(lines));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(lines, 1));
    // What enters each stage's lines: the voice's sample for stage 1, the
    // previous stage's outputs for the others (its P output into the next Q
    // line, its Q output into the next P line), in the lanes of the line
    // whose output it is added to: x x P1 Q1 | P2 Q2 P3 Q3.
    const __m256d x = _mm256_broadcastsd_pd(_mm_cvtps_pd(sampleIn));
    const __m256d intoLow = _mm256_blend_pd(_mm256_permute4x64_pd(low, 0x40), x, 0b0011);
    const __m256d intoHigh = _mm256_permute2f128_pd(low, high, 0x21);
    const __m256d sumLow = _mm256_add_pd(_mm256_mul_pd(low, c.gainsLow), intoLow);
    __m256d sumHigh = _mm256_add_pd(_mm256_mul_pd(high, c.gainsHigh), intoHigh);
    // The last stage follows the voice's loudness.
    const __m256d w = _mm256_broadcastsd_pd(_mm_cvtps_pd(_mm_shuffle_ps(sampleIn, sampleIn, 0x55)));
    sumHigh = _mm256_blend_pd(sumHigh, _mm256_mul_pd(sumHigh, w), 0b1100);
    __m256 written = _mm256_set_m128(_mm256_cvtpd_ps(sumHigh), _mm256_cvtpd_ps(sumLow));
    written = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(written, c.magnitudeMask), c.tinyBound, _CMP_LT_OQ),
                               written);
    // Lane 2k holds what enters Q_k, lane 2k + 1 what enters P_k: swapped
    // into line order, lane L is line L's new sample.
    written = _mm256_permute_ps(written, 0xB1);
    const __m128 first = _mm256_castps256_ps128(written);
    const __m128 second = _mm256_extractf128_ps(written, 1);
    _mm_store_ss(write[0], first);
    _mm_store_ss(write[1], _mm_permute_ps(first, 1));
    _mm_store_ss(write[2], _mm_permute_ps(first, 2));
    _mm_store_ss(write[3], _mm_permute_ps(first, 3));
    _mm_store_ss(write[4], second);
    _mm_store_ss(write[5], _mm_permute_ps(second, 1));
    _mm_store_ss(write[6], _mm_permute_ps(second, 2));
    _mm_store_ss(write[7], _mm_permute_ps(second, 3));
    // The last stage's P and Q, scaled while a stolen voice fades, added to the mix.
    const __m128 pair = _mm_movehl_ps(_mm256_extractf128_ps(lines, 1), _mm256_extractf128_ps(lines, 1));
    const __m128 scaled = _mm_mul_ps(pair, _mm_shuffle_ps(sampleIn, sampleIn, 0xAA));
    const __m128 sum = _mm_add_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out))), scaled);
    _mm_storel_pi(reinterpret_cast<__m64*>(out), sum);
}

}  // namespace

// Lines of 32 samples or more wrap at most a few times in a run: the run is
// cut into stretches in which no position wraps, and inside one every slot
// just moves on by one. Shorter lines would cut a run into stretches of one
// to three samples, each with its set-up and a mispredicted loop exit; there
// every position wraps on its own in a register, sample by sample.
void VoiceDelayNetworkBank::runAvx2(VoiceDelayNetwork& net, const NetworkInput* input, int32_t count,
                                    float* mix) const {
    const Constants c{_mm256_load_pd(&stageGains_[0]), _mm256_load_pd(&stageGains_[4]),
                      _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), _mm256_set1_ps(kTinyBound)};
    const int32_t n = net.length;
    float* const slots = net.stages[0];
    int32_t position = net.position;
    int32_t writes[8];
    for (int line = 0; line < 8; ++line) {
        const int32_t slot = position + net.tapOffsets[line];
        writes[line] = slot >= n ? slot - n : slot;
    }

    if (n < 32) {
        for (int32_t j = 0; j < count; ++j) {
            float* const write[8] = {slots + kStride * writes[0] + 0, slots + kStride * writes[1] + 1,
                                     slots + kStride * writes[2] + 2, slots + kStride * writes[3] + 3,
                                     slots + kStride * writes[4] + 4, slots + kStride * writes[5] + 5,
                                     slots + kStride * writes[6] + 6, slots + kStride * writes[7] + 7};
            networkSample(c, input[j], slots + kStride * position, write, mix + 2 * j);
            position = position + 1 == n ? 0 : position + 1;
            for (int32_t& w : writes) w = w + 1 == n ? 0 : w + 1;
        }
        net.position = position;
        return;
    }

    for (int32_t done = 0; done < count;) {
        int32_t stretch = count - done;
        if (n - position < stretch) stretch = n - position;
        for (int32_t w : writes)
            if (n - w < stretch) stretch = n - w;

        const float* read = slots + kStride * position;
        float* write[8];
        for (int line = 0; line < 8; ++line) write[line] = slots + kStride * writes[line] + line;
        const NetworkInput* in = input + done;
        float* out = mix + 2 * done;
        for (int32_t j = 0; j < stretch; ++j) {
            networkSample(c, in[j], read, write, out + 2 * j);
            read += kStride;
            for (float*& p : write) p += kStride;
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
