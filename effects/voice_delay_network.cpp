#include "effects/voice_delay_network.h"

#include <sys/mman.h>

#include <cmath>
#include <cstring>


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

// The lines come straight from the system as fresh pages, which read as zero
// until written: the lines of notes never played then never take memory, and
// a program change clears only the networks that ran. Page-aligned, so a slot
// is one aligned 32-byte load.
float* mapZeroedLines(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<float*>(block);
}

}  // namespace

VoiceDelayNetworkBank::VoiceDelayNetworkBank() = default;

VoiceDelayNetworkBank::~VoiceDelayNetworkBank() { release(); }

void VoiceDelayNetworkBank::release() {
    if (storage_ != nullptr) munmap(storage_, storageBytes_);
    storage_ = nullptr;
    storageBytes_ = 0;
    usable_ = false;
    for (bool& ran : ranSinceClear_) ran = false;  // new lines start silent
    for (VoiceDelayNetwork& n : networks_) {
        for (float*& stage : n.stages) stage = nullptr;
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

    storageBytes_ = static_cast<size_t>(total) * sizeof(float);
    storage_ = mapZeroedLines(storageBytes_);
    if (storage_ == nullptr) {
        storageBytes_ = 0;
        return false;
    }

    float* next = storage_;
    for (int n = 0; n < kVoices; ++n) {
        VoiceDelayNetwork& net = networks_[n];
        net.length = lengths[n];
        for (int k = 0; k < 4; ++k) net.stages[k] = next + 2 * k;
        next += int64_t{VoiceDelayNetwork::kSlotFloats} * net.length;
        for (int32_t& offset : net.tapOffsets) offset = clampOffset(offset, net.length);
        net.position = 0;
    }
    usable_ = true;
    return true;
}

void VoiceDelayNetworkBank::clearNetwork(int note) {
    if (note < 0 || note >= kVoices || !usable_ || !ranSinceClear_[note]) return;
    ranSinceClear_[note] = false;
    VoiceDelayNetwork& net = networks_[note];
    std::memset(net.stages[0], 0, VoiceDelayNetwork::kSlotFloats * static_cast<size_t>(net.length) * sizeof(float));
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
    for (int k = 0; k < 4; ++k) stageGains_[which - 1 + 2 * k] = v * kStageFeedback[k];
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

}  // namespace morvel
