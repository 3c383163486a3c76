// Longer cross-delay lines for a running instrument. The audio thread may not
// allocate, so when a slower host tempo needs longer lines it only asks; a
// worker thread of our own makes zeroed lines of that size and hands them over
// through a single slot. The lines they replace come back through a second
// slot and the worker frees them, so the audio thread never calls the
// allocator and never frees memory another thread might still read.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace morvel {

// Two equally long lines of silence, owned as one.
struct DelayLines {
    int32_t size = 0;
    float* a = nullptr;
    float* b = nullptr;

    // Zeroed lines, or null when the memory is not there.
    static DelayLines* make(int64_t samples);
    static void destroy(DelayLines* lines);
};

class LinePreparer {
public:
    LinePreparer() = default;
    ~LinePreparer() { stop(); }
    LinePreparer(const LinePreparer&) = delete;
    LinePreparer& operator=(const LinePreparer&) = delete;

    // Starts the worker (from a host thread). False when no thread could be
    // made: growth then stays with the caller.
    bool start();
    // Stops and joins the worker and frees whatever it still holds. The audio
    // thread must no longer use the slots.
    void stop();
    bool running() const { return worker_.joinable(); }

    // Audio thread: lines of at least this many samples are wanted. Asking
    // again for the same or a smaller size changes nothing.
    void request(int64_t samples);
    // Audio thread: the prepared lines, or null. Only taken when the old lines
    // can be handed back at once (retireSlotFree).
    DelayLines* takeReady() { return ready_.exchange(nullptr, std::memory_order_acquire); }
    bool readyWaiting() const { return ready_.load(std::memory_order_relaxed) != nullptr; }
    bool retireSlotFree() const { return retired_.load(std::memory_order_acquire) == nullptr; }
    // Audio thread: lines it will not read again; the worker frees them.
    void retire(DelayLines* lines) { retired_.store(lines, std::memory_order_release); }

    int64_t requestedSize() const { return requested_.load(std::memory_order_relaxed); }

private:
    void work();
    void freeRetired();

    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> requested_{0};
    std::atomic<DelayLines*> ready_{nullptr};
    std::atomic<DelayLines*> retired_{nullptr};
    int64_t prepared_ = 0;  // worker only: the largest size made or refused
};

}  // namespace morvel
