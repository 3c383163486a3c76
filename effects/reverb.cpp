/*
 * Runs a twelve-line feedback delay reverb one stereo sample at a time. Each sample, the mono mix
 * passes a one-zero tone filter and is added to every line's feedback and to a shared cross-feed,
 * then written `length` slots ahead of the read position. The sample read back, times the line
 * gain, passes a one-pole absorbent filter, and mixLineOutputs turns the twelve filter outputs
 * into the wet pair and the next cross-feed. Time and rate changes call setReverbTime before
 * setAbsorbentFilters.
 */
#include "effects/reverb.h"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/flush_tiny.h"
#include "dsp/value_mapping.h"

namespace morvel {

namespace {

constexpr uint64_t kAlphaBits = 0x4033FFFFF2AAAAB4ULL;   // 19.999999205271436
constexpr float kLn10 = 2.30258509f;                     // ln(10) as a float: 2.3025851249694824
constexpr float kCrossFeed = -0.16666667f;               // -2/N of a 12-line Householder matrix
// Short times at rates below about 20 kHz put the absorbent pole at or beyond
// -1, where the filter and with it the whole network diverge: keep it inside.
constexpr long double kPoleLimit = 0.99L;
// A float gain of exactly 1 would never decay.
constexpr float kMaxGain = 0.99999994f;

// Parameter values enter derivations limited to 0..1 (NaN counts as 0).
float unitRange(float v) {
    // `!(v >= 0)` is true for NaN as well as negatives, so both give 0.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

}  // namespace

Reverb::Reverb() {
    for (int i = 0; i < kLines; ++i) length_[i] = kLengths[i];
    reset();
}

void Reverb::setSampleRate(double rate) {
    // A rejected rate leaves the previous rate and every derived gain and filter unchanged.
    if (!std::isfinite(rate) || rate <= 0.0) return;
    sampleRate_ = rate;
    setReverbTime();
    setAbsorbentFilters();
}

void Reverb::reset() {
    // alpha_ is restored on each reset because toneK_ and the absorbent shape are derived from it.
    alpha_ = std::bit_cast<double>(kAlphaBits);
    position_ = 0;
    // This works as a wrap only because kBufferSize is a power of two: (2047 + 1) & 2047 gives 0.
    mask_ = kBufferSize - 1;
    for (int i = 0; i < kLines; ++i) {
        std::memset(buffer_[i], 0, sizeof buffer_[i]);
        absorbentState_[i] = 0.0f;
    }
    tonePrev_ = 0.0f;
    setReverbTime();
    setAbsorbentFilters();
    const double root = std::sqrt(alpha_);
    // With alpha near 20, root is about 4.472, so toneK_ is about (1 - 4.472) / 5.472, or -0.6345.
    toneK_ = static_cast<float>((1.0 - root) / (1.0 + root));
    for (int i = 0; i < kLines; ++i) {
        lineFeedback_[i] = 0.0f;
        lineOut_[i] = 0.0f;
    }
    // A zero cross-feed means the first sample's lines receive only the tone-filtered input.
    wetRight_ = wetLeft_ = crossFeed_ = toneOut_ = 0.0f;
    evenSum_ = oddSum_ = 0.0f;
}

void Reverb::setTime(float value) {
    float t = reverbTimeOf(value);
    // The decay time stays within 0.1..20 s whatever arrives (NaN gives 0.1 s):
    // a zero or negative time would make every gain 1 or more.
    if (!(t >= kMinTime)) t = kMinTime;
    if (t > kMaxTime) t = kMaxTime;
    time_ = t;
    setReverbTime();
    setAbsorbentFilters();
}

void Reverb::setWet(float value) { wetGain_ = unitRange(value); }

void Reverb::setDry(float value) { dryGain_ = unitRange(value); }

void Reverb::clearLineFeedback() {
    for (float& f : lineFeedback_) f = 0.0f;
}

namespace {

// 60 dB of decay over `time` seconds for a line of `length` samples.
long double decayGain(int32_t length, double sampleRate, float time) {
    // g^(rate·time/length) = 10^-3, which is -60 dB. For example, length 601 at 44100 Hz and 0.1 s
    // gives an exponent of -1803/4410 = -0.409 and g ≈ 0.390.
    return std::pow(10.0L, static_cast<long double>(-3 * length) /
                               (static_cast<long double>(sampleRate) * static_cast<long double>(time)));
}

}  // namespace

void Reverb::setReverbTime() {
    for (int i = 0; i < kLines; ++i) {
        length_[i] = kLengths[i];
        const float g = static_cast<float>(decayGain(kLengths[i], sampleRate_, time_));
        // The gain is rounded to float first and then capped, so a rounding up to 1.0f cannot
        // survive.
        gain_[i] = g < kMaxGain ? g : kMaxGain;
    }
}

void Reverb::setAbsorbentFilters() {
    // With alpha near 20, shape = 1 - 1/400 = 0.9975.
    const long double shape = 1.0L - 1.0L / (static_cast<long double>(alpha_) * alpha_);
    for (int i = 0; i < kLines; ++i) {
        const long double g = decayGain(kLengths[i], sampleRate_, time_);
        // log10(g)·ln10 gives ln g. For the 0.390 line, that is -0.941, so p ≈ -0.235.
        const long double lnG = std::log10(g) * static_cast<long double>(kLn10);
        long double p = shape * lnG / 4.0L;
        if (p < -kPoleLimit) p = -kPoleLimit;
        absorbentC0_[i] = static_cast<float>(-p);
        // c1 = g(1 - p) makes the filter's gain at DC c1 / (1 - p) = g. For the example line, c0 ≈
        // 0.235 and c1 ≈ 0.482.
        absorbentC1_[i] = static_cast<float>(g * (1.0L - p));
    }
}

float Reverb::lineGain(int i) const { return i >= 0 && i < kLines ? gain_[i] : 0.0f; }

float Reverb::absorbentC0(int i) const { return i >= 0 && i < kLines ? absorbentC0_[i] : 0.0f; }

float Reverb::absorbentC1(int i) const { return i >= 0 && i < kLines ? absorbentC1_[i] : 0.0f; }

double Reverb::toneFilter(float inL, float inR) {
    const double m = (static_cast<double>(inL) + inR) * 0.5;
    // At DC the difference term vanishes and the output equals the mean m.
    toneOut_ = flushTiny(static_cast<float>(m + toneK_ * (m - tonePrev_)));
    tonePrev_ = flushTiny(static_cast<float>(m));
    return toneOut_;
}

void Reverb::mixLineOutputs(float inL, float inR, float& outL, float& outR) {
    const float* o = lineOut_;
    evenSum_ = static_cast<float>(static_cast<double>(o[0]) + o[2] + o[4] + o[6] + o[8] + o[10]);
    oddSum_ = static_cast<float>(static_cast<double>(o[1]) + o[3] + o[5] + o[7] + o[9] + o[11]);
    wetLeft_ = static_cast<float>(static_cast<double>(evenSum_) - oddSum_);
    // With every output at 1, the left sum is 0 and the right sum is 7 - 5 = 2, while the
    // cross-feed is 12 · -1/6 = -2.
    wetRight_ = static_cast<float>(static_cast<double>(o[0]) + o[1] - o[2] + o[3] + o[4] + o[5] -
                                   o[6] - o[7] + o[8] + o[9] - o[10] - o[11]);
    crossFeed_ = static_cast<float>((static_cast<double>(evenSum_) + oddSum_) * kCrossFeed);

    outL = static_cast<float>(static_cast<double>(wetLeft_) * wetGain_ + static_cast<double>(inL) * dryGain_);
    outR = static_cast<float>(static_cast<double>(inR) * dryGain_ + static_cast<double>(wetRight_) * wetGain_);
    // The position advances here so that both process forms move on exactly once per sample.
    position_ = (position_ + 1) & mask_;
}

void Reverb::processLineByLine(float inL, float inR, float& outL, float& outR) {
    const int32_t r = position_;
    const double y = toneFilter(inL, inR);
    const double cross = crossFeed_;
    for (int i = 0; i < kLines; ++i) {
        // For example, r = 2000 and length 601 write to (2601) & 2047 = 554.
        buffer_[i][(r + length_[i]) & mask_] = flushTiny(static_cast<float>(lineFeedback_[i] + cross + y));
        // Each slot is cleared once read; all lengths are below the buffer
        // size, so the write slot never meets the read slot.
        lineFeedback_[i] = buffer_[i][r] * gain_[i];
        buffer_[i][r] = 0.0f;
        const float o = flushTiny(static_cast<float>(static_cast<double>(absorbentC1_[i]) * lineFeedback_[i] -
                                                     static_cast<double>(absorbentC0_[i]) * absorbentState_[i]));
        absorbentState_[i] = o;
        lineOut_[i] = o;
    }
    mixLineOutputs(inL, inR, outL, outR);
}

namespace {

// Four floats as two pairs of doubles, and back.
inline __m128d lowDoubles(__m128 v) { return _mm_cvtps_pd(v); }
inline __m128d highDoubles(__m128 v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
inline __m128 floats(__m128d low, __m128d high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }

}  // namespace

void Reverb::process(float inL, float inR, float& outL, float& outR) {
    const int32_t r = position_;
    const double y = toneFilter(inL, inR);
    const __m128d cross = _mm_set1_pd(crossFeed_);
    const __m128d tone = _mm_set1_pd(y);
    // These are 16-byte aligned because _mm_load_ps and _mm_store_ps require aligned addresses.
    alignas(16) float inputs[kLines];
    alignas(16) float read[kLines];
    // kLines is 12, so the loop handles three groups of four lanes with no remainder.
    for (int g = 0; g < kLines; g += 4) {
        const __m128 feedback = _mm_load_ps(lineFeedback_ + g);
        // (feedback + cross) + tone, in that order, as the line-by-line form adds.
        _mm_store_ps(inputs + g,
                     flushTiny4(floats(_mm_add_pd(_mm_add_pd(lowDoubles(feedback), cross), tone),
                                       _mm_add_pd(_mm_add_pd(highDoubles(feedback), cross), tone))));
    }
    // This loop stays scalar because each line writes at its own offset, and a scatter has no SSE
    // form.
    for (int i = 0; i < kLines; ++i) {
        buffer_[i][(r + length_[i]) & mask_] = inputs[i];
        read[i] = buffer_[i][r];
        buffer_[i][r] = 0.0f;
    }
    for (int g = 0; g < kLines; g += 4) {
        const __m128 feedback = _mm_mul_ps(_mm_load_ps(read + g), _mm_load_ps(gain_ + g));  // float x float
        _mm_store_ps(lineFeedback_ + g, feedback);
        const __m128 c0 = _mm_load_ps(absorbentC0_ + g), c1 = _mm_load_ps(absorbentC1_ + g);
        const __m128 state = _mm_load_ps(absorbentState_ + g);
        // Each lane computes c1·feedback - c0·state in double and rounds it once to float, as the
        // line-by-line loop does.
        const __m128 o = flushTiny4(floats(
            _mm_sub_pd(_mm_mul_pd(lowDoubles(c1), lowDoubles(feedback)), _mm_mul_pd(lowDoubles(c0), lowDoubles(state))),
            _mm_sub_pd(_mm_mul_pd(highDoubles(c1), highDoubles(feedback)),
                       _mm_mul_pd(highDoubles(c0), highDoubles(state)))));
        _mm_store_ps(absorbentState_ + g, o);
        _mm_store_ps(lineOut_ + g, o);
    }
    mixLineOutputs(inL, inR, outL, outR);
}

}  // namespace morvel
