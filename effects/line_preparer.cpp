#include "effects/line_preparer.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <system_error>

namespace morvel {

namespace {
// How often the worker looks for work: the audio thread cannot wake it
// without a system call, and a few milliseconds is well inside one tempo change.
constexpr std::chrono::milliseconds kPollInterval{2};
}  // namespace

DelayLines* DelayLines::make(int64_t samples) {
    if (samples <= 0 || samples > INT32_MAX) return nullptr;
    auto* lines = new (std::nothrow) DelayLines;
    if (!lines) return nullptr;
    lines->size = static_cast<int32_t>(samples);
    lines->a = new (std::nothrow) float[static_cast<size_t>(samples)]();
    lines->b = lines->a ? new (std::nothrow) float[static_cast<size_t>(samples)]() : nullptr;
    if (!lines->b) {
        destroy(lines);
        return nullptr;
    }
    return lines;
}

void DelayLines::destroy(DelayLines* lines) {
    if (!lines) return;
    delete[] lines->a;
    delete[] lines->b;
    delete lines;
}

bool LinePreparer::start() {
    if (running()) return true;
    stopping_.store(false);
    prepared_ = 0;
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void LinePreparer::stop() {
    if (running()) {
        stopping_.store(true);
        worker_.join();
    }
    freeRetired();
    DelayLines::destroy(ready_.exchange(nullptr));
    requested_.store(0);
}

void LinePreparer::request(int64_t samples) {
    int64_t known = requested_.load(std::memory_order_relaxed);
    while (samples > known &&
           !requested_.compare_exchange_weak(known, samples, std::memory_order_relaxed)) {
    }
}

void LinePreparer::freeRetired() { DelayLines::destroy(retired_.exchange(nullptr, std::memory_order_acquire)); }

void LinePreparer::work() {
    while (!stopping_.load(std::memory_order_relaxed)) {
        freeRetired();
        const int64_t wanted = requested_.load(std::memory_order_relaxed);
        if (wanted > prepared_) {
            // A larger request replaces lines not yet taken; a refused size is
            // not tried again until a larger one is asked for.
            prepared_ = wanted;
            if (DelayLines* lines = DelayLines::make(wanted))
                DelayLines::destroy(ready_.exchange(lines, std::memory_order_acq_rel));
            continue;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace morvel
