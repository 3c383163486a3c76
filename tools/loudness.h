// Integrated loudness (LUFS) and true peak (dBTP) of a render, measured by
// libebur128, the figures a musician compares renders by. The true peak's
// oversampling costs about as much as a plug-in voice, so the measuring runs
// on a thread of its own, beside the render.
#pragma once

#include <cstdint>
#include <memory>

namespace morvel::audio {

class LoudnessMeter {
public:
    LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    ~LoudnessMeter();  // abandons what is still pending

    // False when the library cannot measure this layout or no thread can be
    // started (the meter then stays off).
    bool start(int32_t channels, int32_t sampleRate);
    bool running() const;

    // Copies the frames for measuring; waits only when the measuring has
    // fallen several seconds of audio behind.
    void add(const float* interleaved, int64_t frames);

    // Both wait until everything added has been measured.
    // Integrated loudness in LUFS; -inf for silence or too short a signal, NaN when not running.
    double integratedLufs();
    // Largest inter-sample peak over all channels in dB relative to full scale; NaN when not running.
    double truePeakDb();

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace morvel::audio
