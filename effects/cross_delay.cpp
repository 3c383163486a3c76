#include "effects/cross_delay.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/flush_tiny.h"
#include "effects/sync_divisions.h"

namespace morvel {

namespace {

// Parameter values enter derivations limited to 0..1 (NaN counts as 0): a
// feedback above 1 would make the echoes grow without end.
float unitRange(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

bool validRate(double rate) {
    return std::isfinite(rate) && rate > 0.0 && rate <= CrossDelay::kMaxSampleRate;
}

// Samples as a count no larger than the biggest line we would ever make.
int64_t sampleCount(double samples) {
    return samples < static_cast<double>(CrossDelay::kMaxSize) ? static_cast<int64_t>(samples)
                                                               : CrossDelay::kMaxSize;
}

}  // namespace

CrossDelay::CrossDelay() = default;

CrossDelay::~CrossDelay() { DelayLines::destroy(lines_); }

void CrossDelay::useLines(DelayLines* lines) {
    lines_ = lines;
    bufferA_ = lines ? lines->a : nullptr;
    bufferB_ = lines ? lines->b : nullptr;
    size_ = lines ? lines->size : 0;
    position_ = 0;
    dirtyLow_ = INT32_MAX;  // new lines are silent
    dirtyHigh_ = -1;
}

bool CrossDelay::allocate(double sampleRate) {
    if (!validRate(sampleRate)) return false;
    const float barSamples = static_cast<float>(240.0 * sampleRate);
    const double bar = static_cast<double>(barSamples) / 120.0;
    const int64_t samples = bar >= 1.0 ? static_cast<int64_t>(bar) : 1;
    if (samples > kMaxSize) return false;
    // Start over from no lines: the size is exactly one bar at the start tempo.
    // A new rate comes from a host thread while the audio is stopped, so this
    // one allocates in place even when growth is otherwise deferred.
    DelayLines::destroy(lines_);
    useLines(nullptr);
    LinePreparer* const preparer = preparer_;
    preparer_ = nullptr;
    const bool grown = growTo(samples);
    preparer_ = preparer;
    if (!grown) return false;
    sampleRate_ = sampleRate;
    barSamples_ = barSamples;
    hostTempo_ = 120.0f;
    limitLengths();
    return true;
}

bool CrossDelay::setSampleRate(double rate, bool synced) {
    if (!validRate(rate)) return false;
    sampleRate_ = rate;
    barSamples_ = static_cast<float>(240.0 * rate);
    const bool grown = grow();
    reapplyLengths(synced);
    return grown;
}

bool CrossDelay::setHostTempo(double tempo) {
    // Tempos a float cannot hold are as unusable as NaN.
    if (!std::isfinite(tempo) || tempo > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    float t = static_cast<float>(tempo);
    if (t < 1.0f) t = 1.0f;
    const bool changed = t != hostTempo_;
    hostTempo_ = t;
    return changed;
}

bool CrossDelay::grow() {
    const double bar = static_cast<double>(barSamples_) / static_cast<double>(hostTempo_);
    if (!(bar >= 1.0)) return true;
    // A bar beyond the bound is refused like a failed allocation.
    return growTo(bar <= static_cast<double>(kMaxSize) ? static_cast<int64_t>(bar) : kMaxSize + 1);
}

bool CrossDelay::growTo(int64_t samples) {
    if (samples <= size_) return true;
    if (preparer_ != nullptr) {
        if (samples <= kMaxSize) preparer_->request(samples);
        limitLengths();
        return false;
    }
    DelayLines* lines = samples <= kMaxSize ? DelayLines::make(samples) : nullptr;
    if (lines == nullptr) {
        limitLengths();
        return false;
    }
    DelayLines::destroy(lines_);
    useLines(lines);
    return true;
}

bool CrossDelay::adoptPreparedLines() {
    if (preparer_ == nullptr || !preparer_->readyWaiting() || !preparer_->retireSlotFree()) return false;
    DelayLines* lines = preparer_->takeReady();
    if (lines == nullptr) return false;
    if (lines->size <= size_) {  // outgrown already: nothing to gain
        preparer_->retire(lines);
        return false;
    }
    preparer_->retire(lines_);
    useLines(lines);
    return true;
}

void CrossDelay::limitLengths() {
    const int32_t most = size_ > 0 ? size_ : 1;
    if (lengthA_ > most) lengthA_ = most;
    if (lengthB_ > most) lengthB_ = most;
    if (lengthA_ < 1) lengthA_ = 1;
    if (lengthB_ < 1) lengthB_ = 1;
}

void CrossDelay::setLength(int side, float value, bool synced) {
    if (side != 0 && side != 1) return;
    lengthValue_[side] = value;
    int64_t length;
    if (synced) {
        const int index = syncDivisionIndex(value);
        division_[side] = index;
        length = sampleCount((1.0 / static_cast<double>(hostTempo_)) *
                             static_cast<double>(kSyncDivisions[index].beats) * sampleRate_ * 60.0);
    } else {
        // Free lengths are limited to one second (value 1); NaN gives 1 sample.
        length = sampleCount(static_cast<double>(unitRange(value)) * sampleRate_) + 1;
    }
    if (length < 1) length = 1;
    // A length beyond the lines (a fast tempo, then a higher rate) grows them;
    // if that fails the length is cut to what exists.
    if (length > size_ && !growTo(length)) length = size_ > 0 ? size_ : 1;
    (side == 0 ? lengthA_ : lengthB_) = static_cast<int32_t>(length);
}

void CrossDelay::reapplyLengths(bool synced) {
    setLength(0, lengthValue_[0], synced);
    setLength(1, lengthValue_[1], synced);
}

void CrossDelay::setFeedback(float value) { feedback_ = unitRange(value); }

void CrossDelay::setMix(float value) { mix_ = unitRange(value); }

// Every slot outside the written span is still silent, so clearing the span
// silences the lines as a whole clear would, at a fraction of the cost.
void CrossDelay::clear() {
    if (size_ <= 0 || dirtyLow_ > dirtyHigh_) return;
    const size_t bytes = static_cast<size_t>(dirtyHigh_ - dirtyLow_ + 1) * sizeof(float);
    std::memset(bufferA_ + dirtyLow_, 0, bytes);
    std::memset(bufferB_ + dirtyLow_, 0, bytes);
    dirtyLow_ = INT32_MAX;
    dirtyHigh_ = -1;
}

float CrossDelay::lengthValue(int side) const {
    return side == 0 || side == 1 ? lengthValue_[side] : 0.0f;
}

void CrossDelay::process(float inL, float inR, float& outL, float& outR) {
    if (size_ <= 0) {   // never allocated: the dry signal passes
        outL = inL;
        outR = inR;
        return;
    }
    const int32_t p = position_;
    int32_t wA = p + lengthA_;
    if (wA >= size_) wA -= size_;
    int32_t wB = p + lengthB_;
    if (wB >= size_) wB -= size_;
    writeIndices_[0] = wA;
    writeIndices_[1] = wB;
    const int32_t low = wA < wB ? wA : wB;
    const int32_t high = wA < wB ? wB : wA;
    if (low < dirtyLow_) dirtyLow_ = low;
    if (high > dirtyHigh_) dirtyHigh_ = high;

    // Read before write: a length equal to the size delays by the whole line.
    const float dA = bufferA_[p];
    const float dB = bufferB_[p];
    const double fb = feedback_;
    bufferA_[wA] = flushTiny(static_cast<float>((static_cast<double>(inL) + dB) * fb));
    bufferB_[wB] = flushTiny(static_cast<float>((static_cast<double>(inR) + dA) * fb));
    position_ = p + 1 == size_ ? 0 : p + 1;

    const double mix = mix_;
    outL = static_cast<float>(static_cast<double>(inL) + dB * mix);
    outR = static_cast<float>(static_cast<double>(inR) + dA * mix);
}

}  // namespace morvel
