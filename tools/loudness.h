// Integrated loudness (LUFS) and true peak (dBTP) of a render, measured by
// libebur128 as the samples stream past, the figures a musician compares
// renders by.
#pragma once

#include <cstdint>

namespace morvel::audio {

class LoudnessMeter {
public:
    LoudnessMeter() = default;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    ~LoudnessMeter();

    // False when the library cannot measure this layout (the meter then stays off).
    bool start(int32_t channels, int32_t sampleRate);
    bool running() const { return state_ != nullptr; }

    void add(const float* interleaved, int64_t frames);

    // Integrated loudness in LUFS; -inf for silence or too short a signal, NaN when not running.
    double integratedLufs() const;
    // Largest inter-sample peak over all channels in dB relative to full scale; NaN when not running.
    double truePeakDb() const;

private:
    void* state_ = nullptr;  // ebur128_state*
    int32_t channels_ = 0;
};

}  // namespace morvel::audio
