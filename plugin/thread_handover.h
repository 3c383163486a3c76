// Which changes a host thread may make itself and which it leaves to the
// audio thread. Hosts set programs and parameters from their user-interface
// thread while the audio thread renders, and the design has no lock. Single
// values are written whole and may cross threads as they are; changes that
// rebuild several fields at once (silencing every voice, the filters'
// coefficient sets, the network taps, the echo lines) are only marked here and
// the audio thread carries them out at the start of its next block. Calls from
// the thread that renders, or while nothing renders, act at once as before.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace morvel {

class ThreadHandover {
public:
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);

    // Audio thread, at the start of each block.
    void enterBlock() {
        const std::thread::id self = std::this_thread::get_id();
        if (audioThread_.load(std::memory_order_relaxed) != self)
            audioThread_.store(self, std::memory_order_release);
    }
    // Host thread, when processing stops (suspend): from now on every call acts at once.
    void stopped() { audioThread_.store(std::thread::id{}, std::memory_order_release); }

    // True when the calling thread is not the one rendering while something renders.
    bool deferring() const {
        const std::thread::id audio = audioThread_.load(std::memory_order_acquire);
        return audio != std::thread::id{} && audio != std::this_thread::get_id();
    }

    // Host thread: every voice to be silenced before the next block.
    void requestReset() { resetWanted_.store(true, std::memory_order_release); }
    // Host thread: the derivation in slot `slot` (0..31) to be redone from the
    // stored value.
    void requestDerivation(int slot) { derivations_.fetch_or(uint32_t{1} << slot, std::memory_order_release); }

    // Audio thread: what was asked since the last block, each request once.
    bool takeReset() {
        return resetWanted_.load(std::memory_order_relaxed) && resetWanted_.exchange(false, std::memory_order_acquire);
    }
    uint32_t takeDerivations() {
        return derivations_.load(std::memory_order_relaxed) != 0 ? derivations_.exchange(0, std::memory_order_acquire)
                                                                : 0;
    }

private:
    std::atomic<std::thread::id> audioThread_{};
    std::atomic<bool> resetWanted_{false};
    std::atomic<uint32_t> derivations_{0};
};

}  // namespace morvel
