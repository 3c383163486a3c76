/*
 * Measures integrated loudness and true peak with libebur128 on a thread beside the caller. add()
 * copies interleaved samples into a fixed-size chunk under the worker's mutex and hands each full
 * chunk to a bounded queue, which the thread empties into the library state. Measured buffers go
 * to a spare list, so later chunks reuse their memory. Both queries first call drain(), which
 * hands over the partial chunk and waits until the queue is empty and the thread idle; only then
 * is the library state read. A failed library call sets a flag that makes every later query return
 * NaN.
 */
#include "tools/loudness.h"

#include <ebur128.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace morvel::audio {

namespace {

// Audio handed over at a time: about 1.5 s at 44.1 kHz.
constexpr size_t kChunkFrames = size_t(1) << 16;
// Chunks waiting at most before add() waits for the measuring.
constexpr size_t kMaxPending = 4;

// Returned when the meter is off, has failed, or the library reports an error.
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Every field but `state` is guarded by `mutex`. `state` is used by the thread while measuring,
// and by the queries only after drain() has seen the thread idle.
struct LoudnessMeter::Worker {
    ebur128_state* state = nullptr;
    int32_t channels = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> pending;  // handed over, not yet measured
    std::vector<std::vector<float>> spare;   // measured buffers, for reuse
    std::vector<float> filling;              // being filled by add()
    bool busy = false;                       // the thread is measuring a chunk
    bool closing = false;
    bool failed = false;  // the library ran out of memory: no figures

    // Emptying the queue makes run() return once it finishes the chunk in hand, so queued audio is
    // abandoned. The join must come before ebur128_destroy, because the thread may still be using
    // `state`.
    ~Worker() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            closing = true;
            pending.clear();
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
        if (state != nullptr) ebur128_destroy(&state);
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            changed.wait(lock, [this] { return closing || !pending.empty(); });
            // The thread returns only when the queue is empty: a closing wakeup with chunks still
            // queued goes on measuring them.
            if (pending.empty()) return;
            std::vector<float> chunk = std::move(pending.front());
            pending.pop_front();
            busy = true;
            // The lock is released while the library works, so add() can keep filling and queueing
            // in the meantime.
            lock.unlock();
            const size_t frames = chunk.size() / size_t(channels);
            // Once a call has failed, later chunks are still taken and recycled but no longer
            // measured.
            const bool measured = failed || ebur128_add_frames_float(state, chunk.data(), frames) == EBUR128_SUCCESS;
            chunk.clear();
            lock.lock();
            failed = failed || !measured;
            // clear() keeps the vector's capacity, so a recycled buffer holds a whole chunk
            // without reallocating.
            spare.push_back(std::move(chunk));
            busy = false;
            changed.notify_all();
        }
    }

    // The caller must hold `lock`. The wait releases it, blocking add() while kMaxPending chunks
    // are queued, until the thread makes room. `filling` is reassigned because a moved-from vector
    // has unspecified contents.
    void handOver(std::unique_lock<std::mutex>& lock) {
        changed.wait(lock, [this] { return pending.size() < kMaxPending; });
        pending.push_back(std::move(filling));
        filling = std::vector<float>();
        if (!spare.empty()) {
            filling = std::move(spare.back());
            spare.pop_back();
        }
        changed.notify_all();
    }

    // Measures what add() still holds and waits until the thread is idle.
    bool drain() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!filling.empty()) handOver(lock);
        // An empty queue alone is not enough: the thread pops a chunk before measuring it, so
        // `busy` covers the last chunk.
        changed.wait(lock, [this] { return pending.empty() && !busy; });
        return !failed;
    }
};

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::start(int32_t channels, int32_t sampleRate) {
    // Any earlier worker is destroyed first, abandoning its pending audio, so a failed start
    // leaves the meter off.
    worker_.reset();
    if (channels <= 0 || sampleRate <= 0) return false;
    auto worker = std::make_unique<Worker>();
    worker->state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                                 EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (worker->state == nullptr) return false;
    worker->channels = channels;
    worker->filling.reserve(kChunkFrames * size_t(channels));
    // Signals are for the render loop's thread: the measuring thread blocks them all.
    sigset_t all, previous;
    sigfillset(&all);
    // A new thread inherits the creating thread's signal mask. The caller's mask is restored on
    // both paths.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        Worker* raw = worker.get();
        // The raw pointer stays valid for the thread's whole life, because ~Worker joins the
        // thread before the Worker is freed.
        worker->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    worker_ = std::move(worker);
    return true;
}

bool LoudnessMeter::running() const { return worker_ != nullptr; }

void LoudnessMeter::add(const float* interleaved, int64_t frames) {
    if (!worker_ || frames <= 0) return;
    Worker& w = *worker_;
    const size_t channels = size_t(w.channels);
    const size_t capacity = kChunkFrames * channels;
    const float* from = interleaved;
    size_t samples = size_t(frames) * channels;
    std::unique_lock<std::mutex> lock(w.mutex);
    while (samples > 0) {
        // Example: with 2 channels a chunk holds 131072 samples. If 100000 are already filled and
        // 20000 frames (40000 samples) arrive, 31072 complete the chunk, it is handed over, and
        // 8928 start the next one. Frames are never split, since both sizes are multiples of the
        // channel count.
        const size_t take = std::min(samples, capacity - w.filling.size());
        w.filling.insert(w.filling.end(), from, from + take);
        from += take;
        samples -= take;
        if (w.filling.size() == capacity) w.handOver(lock);
    }
}

double LoudnessMeter::integratedLufs() {
    if (!worker_ || !worker_->drain()) return kNotMeasured;
    double lufs = kNotMeasured;
    if (ebur128_loudness_global(worker_->state, &lufs) != EBUR128_SUCCESS) return kNotMeasured;
    return lufs;  // -HUGE_VAL below the absolute gate
}

double LoudnessMeter::truePeakDb() {
    if (!worker_ || !worker_->drain()) return kNotMeasured;
    double peak = 0.0;
    for (int32_t c = 0; c < worker_->channels; ++c) {
        double channelPeak = 0.0;
        if (ebur128_true_peak(worker_->state, static_cast<unsigned>(c), &channelPeak) != EBUR128_SUCCESS)
            return kNotMeasured;
        peak = std::max(peak, channelPeak);
    }
    // The library gives a linear amplitude. Example: a peak of 0.5 gives about -6.02 dB; silence
    // gives 0, which returns -inf.
    return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

}  // namespace morvel::audio
