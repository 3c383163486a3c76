#include "tools/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvel::audio {

namespace {

ebur128_state* asState(void* state) { return static_cast<ebur128_state*>(state); }

}  // namespace

LoudnessMeter::~LoudnessMeter() {
    ebur128_state* state = asState(state_);
    if (state != nullptr) ebur128_destroy(&state);
}

bool LoudnessMeter::start(int32_t channels, int32_t sampleRate) {
    if (state_ != nullptr) {
        ebur128_state* old = asState(state_);
        ebur128_destroy(&old);
        state_ = nullptr;
    }
    if (channels <= 0 || sampleRate <= 0) return false;
    state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    channels_ = channels;
    return state_ != nullptr;
}

void LoudnessMeter::add(const float* interleaved, int64_t frames) {
    if (state_ == nullptr || frames <= 0) return;
    if (ebur128_add_frames_float(asState(state_), interleaved, static_cast<size_t>(frames)) != EBUR128_SUCCESS) {
        // Out of memory inside the library: no figure is better than a wrong one.
        ebur128_state* state = asState(state_);
        ebur128_destroy(&state);
        state_ = nullptr;
    }
}

double LoudnessMeter::integratedLufs() const {
    double lufs = std::numeric_limits<double>::quiet_NaN();
    if (state_ == nullptr || ebur128_loudness_global(asState(state_), &lufs) != EBUR128_SUCCESS)
        return std::numeric_limits<double>::quiet_NaN();
    return lufs;  // -HUGE_VAL below the absolute gate
}

double LoudnessMeter::truePeakDb() const {
    if (state_ == nullptr) return std::numeric_limits<double>::quiet_NaN();
    double peak = 0.0;
    for (int32_t c = 0; c < channels_; ++c) {
        double channelPeak = 0.0;
        if (ebur128_true_peak(asState(state_), static_cast<unsigned>(c), &channelPeak) != EBUR128_SUCCESS)
            return std::numeric_limits<double>::quiet_NaN();
        peak = std::max(peak, channelPeak);
    }
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

}  // namespace morvel::audio
